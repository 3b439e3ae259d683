#include "platform/base/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "tests/support/scoped_env.h"

namespace kv {
namespace {

using test::ScopedEnv;
using ::testing::HasSubstr;

// Settings of the tests' own, so that the cases follow the reader's rules, not a production table's values.
constexpr Setting kWait{"KV_SETTINGS_TEST_WAIT_MS", SettingKind::kWholeNumber, "milliseconds", 1, 5000, "250",
                        "how long to wait"};
constexpr Setting kShift{"KV_SETTINGS_TEST_SHIFT", SettingKind::kWholeNumber, "seconds", -100, 100, "0",
                         "how far to move"};
constexpr Setting kSpan{"KV_SETTINGS_TEST_SPAN", SettingKind::kDecimal, "seconds", 0.001, 60, "2.5", "a span"};
constexpr Setting kFile{"KV_SETTINGS_TEST_FILE", SettingKind::kText, "", 0, 0, "", "a file\nof the test"};

std::string ProblemOf(const Setting& setting) {
  return SettingProblem(setting).value_or("(none)");
}

TEST(SettingsTest, UnsetOrEmptyTakesTheDefault) {
  ScopedEnv unset(kWait.name.data(), nullptr);
  EXPECT_EQ(SettingWholeNumber(kWait), 250);
  EXPECT_EQ(SettingProblem(kWait), std::nullopt);
  ScopedEnv empty(kSpan.name.data(), "");
  EXPECT_DOUBLE_EQ(SettingDecimal(kSpan), 2.5);
  ScopedEnv no_file(kFile.name.data(), nullptr);
  EXPECT_EQ(SettingText(kFile), std::nullopt);
}

TEST(SettingsTest, AGoodValueTakesEffect) {
  {
    ScopedEnv wait(kWait.name.data(), "5000");
    EXPECT_EQ(SettingWholeNumber(kWait), 5000);
  }
  {
    ScopedEnv shift(kShift.name.data(), "-100");
    EXPECT_EQ(SettingWholeNumber(kShift), -100);
  }
  for (const auto& [text, value] : {std::pair{"0.5", 0.5}, {".25", 0.25}, {"7.", 7.0}, {"60", 60.0}}) {
    ScopedEnv span(kSpan.name.data(), text);
    EXPECT_DOUBLE_EQ(SettingDecimal(kSpan), value) << text;
  }
  ScopedEnv file(kFile.name.data(), "/tmp/a b");
  EXPECT_EQ(SettingText(kFile), "/tmp/a b");
}

TEST(SettingsTest, AValueItCannotReadIsNamedWithWhatItTakes) {
  // Letters, a unit, a sign where none is taken, zero below the lowest, past the highest, past any 64-bit number,
  // blanks, a second number, an exponent.
  for (const char* bad :
       {"abc", "2m", "-5", "0", "5001", "99999999999999999999999", " 30", "30 ", "1,000", "1e3", "0x10", "+5"}) {
    ScopedEnv wait(kWait.name.data(), bad);
    EXPECT_EQ(ProblemOf(kWait), std::string("KV_SETTINGS_TEST_WAIT_MS=\"") + bad +
                                    "\" cannot be used: it takes a whole number of milliseconds from 1 to 5000 "
                                    "(unset: 250)")
        << bad;
    try {
      SettingWholeNumber(kWait);
      ADD_FAILURE() << bad << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kErrInvalidArgument);
      EXPECT_EQ(e.description(), ProblemOf(kWait));
    }
  }
  for (const char* bad : {"-101", "101", "--5", "-", "5-"}) {
    ScopedEnv shift(kShift.name.data(), bad);
    EXPECT_THAT(ProblemOf(kShift), HasSubstr("a whole number of seconds from -100 to 100")) << bad;
  }
  for (const char* bad : {"0", "0.0001", "60.5", ".", "1.2.3", "inf", "nan", "-1", "2s"}) {
    ScopedEnv span(kSpan.name.data(), bad);
    EXPECT_THAT(ProblemOf(kSpan), HasSubstr("it takes a number of seconds (decimals allowed) from 0.001 to 60")) << bad;
  }
}

TEST(SettingsTest, AShownValueCannotBreakTheMessage) {
  ScopedEnv wait(kWait.name.data(), "1\n2\x1b[2J" + std::string(80, 'x'));
  const std::string problem = ProblemOf(kWait);
  EXPECT_EQ(problem.find('\n'), std::string::npos);
  EXPECT_EQ(problem.find('\x1b'), std::string::npos);
  EXPECT_THAT(problem, HasSubstr("=\"1?2?[2Jxxx"));
  EXPECT_THAT(problem, HasSubstr("...\" cannot be used"));
}

TEST(SettingsTest, TheRefusalNamesEverySettingThatCannotBeUsed) {
  constexpr const Setting* kAll[] = {&kWait, &kShift, &kSpan, &kFile};
  ScopedEnv wait(kWait.name.data(), "2m");
  ScopedEnv shift(kShift.name.data(), "3");
  ScopedEnv span(kSpan.name.data(), "soon");
  ScopedEnv file(kFile.name.data(), "anything goes");
  EXPECT_EQ(SettingsRefusal("prog", kAll),
            "prog: KV_SETTINGS_TEST_WAIT_MS=\"2m\" cannot be used: it takes a whole number of milliseconds from 1 to "
            "5000 (unset: 250); nothing was run\n"
            "prog: KV_SETTINGS_TEST_SPAN=\"soon\" cannot be used: it takes a number of seconds (decimals allowed) "
            "from 0.001 to 60 (unset: 2.5); nothing was run\n");
  ScopedEnv good(kWait.name.data(), "10");
  ScopedEnv good_span(kSpan.name.data(), "1");
  EXPECT_EQ(SettingsRefusal("prog", kAll), "");
}

TEST(SettingsTest, HelpPutsEachNameInItsColumnWithTheDefault) {
  constexpr const Setting* kListed[] = {&kWait, &kFile};
  EXPECT_EQ(SettingsHelp(kListed),
            "  KV_SETTINGS_TEST_WAIT_MS   how long to wait (default 250)\n"
            "  KV_SETTINGS_TEST_FILE      a file\n"
            "                             of the test\n");
}

}  // namespace
}  // namespace kv
