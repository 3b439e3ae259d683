#pragma once

// The settings the programs take from the environment, read one way: each is described once (its name, what it
// takes, its default and its line of help) beside the code that uses it, and read here. A program checks every
// setting it reads before it does anything, so that a value it cannot use ends it with a message instead of a
// run with the default in its place.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

enum class SettingKind {
  kWholeNumber,  // digits only, with a leading "-" where the lowest bound is negative
  kDecimal,      // digits with an optional fraction: "600", "0.5", ".25"
  kText,         // any text
};

struct Setting {
  std::string_view name;
  SettingKind kind;
  std::string_view unit;  // of a number, as the messages name it: "milliseconds", "seconds", "bytes"
  double lowest;          // bounds of a number, both included
  double highest;
  std::string_view defaultText;  // the value taken while the setting is unset or empty; "" for none
  std::string_view help;         // its line in a program's help; a "\n" in it continues under the text
};

// A setting that takes any text, `defaultText` while it is unset.
constexpr Setting TextSetting(std::string_view name, std::string_view defaultText, std::string_view help) {
  return {name, SettingKind::kText, "", 0, 0, defaultText, help};
}

// The value of a number setting: the default while it is unset or empty. Throws kv::Error (kErrInvalidArgument),
// whose description is SettingProblem's, when the value cannot be used.
int64_t SettingWholeNumber(const Setting& setting);
double SettingDecimal(const Setting& setting);
// The value of a text setting, or its default; nullopt when it is unset and has no default.
std::optional<std::string> SettingText(const Setting& setting);

// Why the setting's present value cannot be used ("KV_X="2m" cannot be used: it takes ..."), or nullopt.
std::optional<std::string> SettingProblem(const Setting& setting);
// What a program prints before it ends with its wrong-command-line status, nothing run, when some of its settings
// cannot be used: a line per such setting, begun with the program's name; empty when every one can be used.
std::string SettingsRefusal(std::string_view program, std::span<const Setting* const> settings);
// What a number setting takes, as the messages say it: "a whole number of milliseconds from 1 to 86400000".
std::string SettingTakes(const Setting& setting);

// The settings' lines of a program's help: the name in a column of its own, two blanks in, then the help line
// and, for a number, its default.
std::string SettingsHelp(std::span<const Setting* const> settings);

}  // namespace kv
