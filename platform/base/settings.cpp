// Reading the settings of the environment: each value is checked against what its setting takes, and a value
// that does not fit is refused with a message, never replaced by the default.

#include "platform/base/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/error.h"

namespace kv {
namespace {

constexpr size_t kShownValueLength = 60;

// The value while it is set and not empty: an empty variable counts as unset, as a shell's "X= prog" means.
std::optional<std::string_view> Present(const Setting& setting) {
  const std::string name(setting.name);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

std::string NumberText(double value) {
  if (std::nearbyint(value) == value && std::fabs(value) < 1e15) return std::to_string(static_cast<int64_t>(value));
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  std::string shown(text);
  while (shown.back() == '0') shown.pop_back();
  return shown;
}

// A value as a message shows it: in quotes, control characters as "?", a long one cut.
std::string Shown(std::string_view value) {
  std::string shown;
  for (const char c : value.substr(0, kShownValueLength)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7f ? '?' : c;
  }
  if (value.size() > kShownValueLength) shown += "...";
  return "\"" + shown + "\"";
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The number a text writes in the setting's form, or nullopt. A whole number past what 18 digits hold is
// out of every bound anyway, so it is taken as a number that does not fit rather than read exactly.
std::optional<double> ParseNumber(const Setting& setting, std::string_view text) {
  bool negative = false;
  if (setting.lowest < 0 && text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  if (setting.kind == SettingKind::kWholeNumber) {
    if (!AllDigits(text)) return std::nullopt;
    const size_t first = std::min(text.find_first_not_of('0'), text.size());
    if (text.size() - first > 18) return negative ? -1e300 : 1e300;
    const double value = static_cast<double>(std::strtoll(std::string(text).c_str(), nullptr, 10));
    return negative ? -value : value;
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if ((!whole.empty() && !AllDigits(whole)) || (!fraction.empty() && !AllDigits(fraction))) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  return negative ? -value : value;
}

std::optional<double> CheckedNumber(const Setting& setting, std::string_view text) {
  const std::optional<double> value = ParseNumber(setting, text);
  if (!value || *value < setting.lowest || *value > setting.highest) return std::nullopt;
  return value;
}

double NumberValue(const Setting& setting) {
  const std::optional<std::string_view> text = Present(setting);
  const std::optional<double> value = CheckedNumber(setting, text ? *text : setting.defaultText);
  if (!value) {
    const std::optional<std::string> problem = SettingProblem(setting);
    throw Error(kErrInvalidArgument, problem ? *problem : std::string(setting.name) + " has no default and is not set");
  }
  return *value;
}

}  // namespace

std::string SettingTakes(const Setting& setting) {
  if (setting.kind == SettingKind::kText) return "a text";
  std::string takes = setting.kind == SettingKind::kWholeNumber ? "a whole number of " : "a number of ";
  takes += std::string(setting.unit);
  if (setting.kind == SettingKind::kDecimal) takes += " (decimals allowed)";
  return takes + " from " + NumberText(setting.lowest) + " to " + NumberText(setting.highest);
}

int64_t SettingWholeNumber(const Setting& setting) {
  return static_cast<int64_t>(NumberValue(setting));
}

double SettingDecimal(const Setting& setting) {
  return NumberValue(setting);
}

std::optional<std::string> SettingText(const Setting& setting) {
  if (const std::optional<std::string_view> value = Present(setting)) return std::string(*value);
  if (setting.defaultText.empty()) return std::nullopt;
  return std::string(setting.defaultText);
}

std::optional<std::string> SettingProblem(const Setting& setting) {
  if (setting.kind == SettingKind::kText) return std::nullopt;
  const std::optional<std::string_view> value = Present(setting);
  if (!value || CheckedNumber(setting, *value)) return std::nullopt;
  std::string problem =
      std::string(setting.name) + "=" + Shown(*value) + " cannot be used: it takes " + SettingTakes(setting);
  if (!setting.defaultText.empty()) problem += " (unset: " + std::string(setting.defaultText) + ")";
  return problem;
}

std::string SettingsRefusal(std::string_view program, std::span<const Setting* const> settings) {
  std::string refusal;
  for (const Setting* setting : settings) {
    if (const std::optional<std::string> problem = SettingProblem(*setting)) {
      refusal += std::string(program) + ": " + *problem + "; nothing was run\n";
    }
  }
  return refusal;
}

std::string SettingsHelp(std::span<const Setting* const> settings) {
  constexpr size_t kNameColumn = 27;
  const std::string indent(2 + kNameColumn, ' ');
  std::string help;
  for (const Setting* setting : settings) {
    std::string line = "  " + std::string(setting->name);
    line += line.size() < indent.size() ? std::string(indent.size() - line.size(), ' ') : std::string(" ");
    std::string text(setting->help);
    if (setting->kind != SettingKind::kText && !setting->defaultText.empty()) {
      text += " (default " + std::string(setting->defaultText) + ")";
    }
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      help += (start == 0 ? line : indent) + text.substr(start, end - start) + "\n";
      start = end + 1;
    }
  }
  return help;
}

}  // namespace kv
