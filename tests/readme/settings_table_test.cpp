// The settings: every name the code reads stands in the README's table and in the help of the programs that read
// it, and each program refuses a value it cannot use before it runs anything.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths/build_paths.h"
#include "tests/support/programs/program_run.h"

namespace {

namespace fs = std::filesystem;
using kv::test::ProgramOptions;
using kv::test::ProgramRun;
using kv::test::RunProgram;
using ::testing::HasSubstr;

const char* const kPrograms[] = {"kvpage", "qb-standin", "corvalink"};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsSystemName(std::string_view name) {
  return name.starts_with("KV_") || name.starts_with("CORVALINK_") || name.starts_with("QB_STANDIN");
}

// The names written between `open` and `close` in text (quotes, backticks) that are one name and nothing else.
std::vector<std::string> NamesBetween(std::string_view text, char open, char close) {
  std::vector<std::string> names;
  for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && IsNameCharacter(text[end])) ++end;
    if (end > at + 1 && end < text.size() && text[end] == close) names.emplace_back(text.substr(at + 1, end - at - 1));
  }
  return names;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Every environment name the code of the system quotes, by the prefixes the system's settings have; the tests,
// benchmarks and fuzz targets are not the system.
std::set<std::string> NamesInTheCode() {
  std::set<std::string> names;
  for (const char* folder :
       {"platform", "common", "sync_control", "download_control", "menu_agent", "hosts", "standins"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kv::test::SourceDir() / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      for (const std::string& name : NamesBetween(ReadAll(entry.path()), '"', '"')) {
        if (IsSystemName(name)) names.insert(name);
      }
    }
  }
  return names;
}

struct TableRow {
  std::string defaultText;
  std::set<std::string> readers;
};

// The rows of the README's table of settings: each name of a row's first cell, with its default and readers.
std::map<std::string, TableRow> ReadmeTable() {
  std::istringstream readme(ReadAll(kv::test::SourceDir() / "README.md"));
  std::map<std::string, TableRow> table;
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("#")) inSection = line == "### Settings";
    if (!inSection || !line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::istringstream cut(line.substr(1));
    for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(cell);
    if (cells.size() < 4) continue;
    TableRow row;
    row.defaultText = Trimmed(cells[1]);
    std::istringstream readers(cells[2]);
    for (std::string reader; std::getline(readers, reader, ',');) row.readers.insert(Trimmed(reader));
    for (const std::string& name : NamesBetween(cells[0], '`', '`')) table[name] = row;
  }
  return table;
}

// The names a program's help lists under its settings, each with its help line.
std::map<std::string, std::string> SettingsInHelp(const std::string& program) {
  const ProgramRun run = RunProgram(program, {"--help"});
  EXPECT_EQ(run.status, 0) << program << "\n" << run.err;
  const size_t start = run.out.find("Settings (environment variables");
  EXPECT_NE(start, std::string::npos) << program << " --help lists no settings";
  std::map<std::string, std::string> listed;
  if (start == std::string::npos) return listed;
  std::istringstream lines(run.out.substr(start));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  ") || line.size() < 3 || line[2] < 'A' || line[2] > 'Z') continue;
    size_t end = 2;
    while (end < line.size() && IsNameCharacter(line[end])) ++end;
    if (end < line.size() && line[end] != ' ') continue;
    listed[line.substr(2, end - 2)] = Trimmed(line.substr(end));
  }
  return listed;
}

TEST(SettingsTableTest, EveryNameTheCodeReadsStandsInTheTableAndInTheHelpOfItsReaders) {
  const std::set<std::string> code = NamesInTheCode();
  const std::map<std::string, TableRow> table = ReadmeTable();
  ASSERT_GE(code.size(), 10u);
  for (const std::string& name : code) EXPECT_TRUE(table.contains(name)) << name << " is not in the README's table";
  for (const auto& [name, row] : table) EXPECT_TRUE(code.contains(name)) << name << " is read by no code";

  std::map<std::string, std::map<std::string, std::string>> help;
  for (const char* program : kPrograms) help[program] = SettingsInHelp(program);
  for (const auto& [name, row] : table) {
    for (const char* program : kPrograms) {
      const bool listed = help[program].contains(name);
      EXPECT_EQ(listed, row.readers.contains(program))
          << name << (listed ? " is in " : " is not in ") << program << " --help, but the README says otherwise";
      // A number's default stands in both alike.
      if (listed && row.defaultText.find_first_not_of("0123456789") == std::string::npos) {
        EXPECT_THAT(help[program][name], HasSubstr("(default " + row.defaultText + ")")) << program << " " << name;
      }
    }
  }
  // And what a program's help lists as a setting of the system is in the table too.
  for (const auto& [program, listed] : help) {
    for (const auto& [name, line] : listed) {
      if (IsSystemName(name)) {
        EXPECT_TRUE(table.contains(name)) << program << " --help lists " << name << ", the README's table does not";
      }
    }
  }
}

// A private state folder, so that a refused run could not have touched anyone's.
class SettingsRefusalTest : public ::testing::Test {
 protected:
  SettingsRefusalTest() {
    std::string pattern = (fs::temp_directory_path() / "kv-settings-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    options_.env = {{"QB_STANDIN_HOME", (dir_ / "qb").string()}, {"XDG_STATE_HOME", (dir_ / "state").string()}};
  }
  ~SettingsRefusalTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  ProgramRun Run(const std::string& program, const std::vector<std::string>& args, const std::string& name,
                 const std::string& value) const {
    ProgramOptions options = options_;
    options.env.emplace_back(name, value);
    return RunProgram(program, args, options);
  }

  // Each value is refused with exit status 2 and a line naming the setting, the value and what it takes.
  void ExpectRefused(const std::string& program, const std::vector<std::string>& args, const std::string& name,
                     const std::vector<std::string>& values, const std::string& takes) const {
    for (const std::string& value : values) {
      const ProgramRun run = Run(program, args, name, value);
      EXPECT_EQ(run.status, 2) << program << " " << name << "=" << value << "\n" << run.out << run.err;
      EXPECT_THAT(run.err, HasSubstr(": " + name + "=\"" + value + "\" cannot be used: it takes " + takes)) << program;
      EXPECT_THAT(run.err, HasSubstr("nothing was run")) << program << " " << name;
      EXPECT_EQ(run.out, "") << program << " " << name << "=" << value;
    }
  }

  fs::path dir_;
  ProgramOptions options_;
};

const std::vector<std::string> kBadMilliseconds = {"abc", "2m", "-5", "0", "86400001", "1.5"};
const std::vector<std::string> kBadSeconds = {"abc", "10s", "-1", "0", "1000001", "1e3"};

TEST_F(SettingsRefusalTest, KvpageRefusesEachOfItsNumbersBeforeItReadsThePage) {
  // Were it run, the missing page would end it with status 1.
  const std::vector<std::string> args{"--control", "tessarine", "--page", (dir_ / "no-such-page.html").string()};
  for (const char* name : {"KV_WEB_CONNECT_TIMEOUT_MS", "KV_WEB_STALL_TIMEOUT_MS", "KV_WEB_REQUEST_TIMEOUT_MS"}) {
    ExpectRefused("kvpage", args, name, kBadMilliseconds, "a whole number of milliseconds from 1 to 86400000");
  }
  ExpectRefused("kvpage", args, "KV_WEB_MAX_ANSWER_BYTES", {"64MiB", "-1", "0", "17179869185"},
                "a whole number of bytes from 1 to 17179869184");
  ExpectRefused("kvpage", args, "KV_COM_TIMEOUT_SECONDS", kBadSeconds,
                "a number of seconds (decimals allowed) from 0.001 to 1000000");
  ExpectRefused("kvpage", args, "KV_CLOCK_OFFSET_SECONDS", {"abc", "5s", "1.5", "1000000001", "-1000000001", "+5"},
                "a whole number of seconds from -1000000000 to 1000000000");

  // A good value, and an empty one (unset), still let it run: on to the page that is not there.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"KV_CLOCK_OFFSET_SECONDS", "-86400"},
                                                        {"KV_COM_TIMEOUT_SECONDS", "0.5"},
                                                        {"KV_WEB_STALL_TIMEOUT_MS", "86400000"},
                                                        {"KV_WEB_MAX_ANSWER_BYTES", ""}}) {
    const ProgramRun run = Run("kvpage", args, name, value);
    EXPECT_EQ(run.status, 1) << name << "=" << value << "\n" << run.err;
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("cannot be used"))) << name;
  }
}

TEST_F(SettingsRefusalTest, QbStandinRefusesItsTimeOutAndOpensNothing) {
  const fs::path company = kv::test::SourceDir() / "samples" / "company.xml";
  ExpectRefused("qb-standin", {"open", company.string()}, "KV_COM_TIMEOUT_SECONDS", kBadSeconds,
                "a number of seconds (decimals allowed) from 0.001 to 1000000");
  EXPECT_FALSE(fs::exists(dir_ / "qb")) << "a refused run made the state folder";

  const ProgramRun good = Run("qb-standin", {"open", company.string()}, "KV_COM_TIMEOUT_SECONDS", "2.5");
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_THAT(RunProgram("qb-standin", {"status"}, options_).out, HasSubstr("Open company file"));
}

TEST_F(SettingsRefusalTest, CorvalinkRefusesBeforeItRegistersOrServes) {
  for (const char* name : {"KV_WEB_CONNECT_TIMEOUT_MS", "KV_WEB_STALL_TIMEOUT_MS", "KV_WEB_REQUEST_TIMEOUT_MS"}) {
    ExpectRefused("corvalink", {"/regserver"}, name, {"2m", "0"}, "a whole number of milliseconds from 1 to 86400000");
  }
  ExpectRefused("corvalink", {"/regserver"}, "KV_COM_TIMEOUT_SECONDS", {"abc", "-1", "0"},
                "a number of seconds (decimals allowed) from 0.001 to 1000000");
  ExpectRefused("corvalink", {"a"}, "KV_WEB_MAX_ANSWER_BYTES", {"1k"}, "a whole number of bytes from 1 to 17179869184");
  EXPECT_FALSE(fs::exists(dir_ / "qb")) << "a refused run registered the listener";

  // Its help is still shown, whatever the settings: it is what tells the user what they take.
  const ProgramRun help = Run("corvalink", {"--help"}, "KV_COM_TIMEOUT_SECONDS", "abc");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("KV_COM_TIMEOUT_SECONDS"));

  const ProgramRun good = Run("corvalink", {"/regserver"}, "KV_COM_TIMEOUT_SECONDS", "30");
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_TRUE(fs::exists(dir_ / "qb")) << "the registration is kept in the state folder";
}

}  // namespace
