// The test programs as a maintainer runs them: one by itself, from any folder, without what ctest sets; and no
// case name in two programs, so that a name given to ctest -R or --gtest_filter means one case.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/support/paths/build_paths.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs a test program of the build from `directory`, its output into a file there.
Outcome RunTestProgram(const std::string& name, const std::vector<std::string>& args, const fs::path& directory) {
  platform::os::Launch launch;
  launch.argv = {(kv::test::TestProgramDir() / name).string()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.directory = directory;
  const fs::path out = directory / (name + ".out");
  launch.in = platform::os::Redirect::Null();
  launch.out = platform::os::Redirect::File(out, O_WRONLY | O_CREAT | O_TRUNC);
  launch.err = platform::os::Redirect::File(directory / (name + ".err"), O_WRONLY | O_CREAT | O_TRUNC);
  platform::os::Process process = platform::os::Process::Start(launch);
  Outcome outcome;
  outcome.status = process.Wait().ShellStatus();
  std::ifstream in(out);
  std::ostringstream text;
  text << in.rdbuf();
  outcome.out = text.str();
  return outcome;
}

class TestProgramsTest : public ::testing::Test {
 protected:
  TestProgramsTest() {
    std::string pattern = (fs::temp_directory_path() / "kv-test-programs-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~TestProgramsTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(TestProgramsTest, TwoThatStartTheStandinsRunByThemselvesFromAnotherFolder) {
  // As from a shell in which ctest's variables were never set.
  const kv::test::ScopedEnv no_bin("KV_BUILD_BIN", nullptr);
  const kv::test::ScopedEnv no_source("KV_SOURCE_DIR", nullptr);
  // kvpage, qb-standin and kalvor-standin with the sample company and the service's sample data.
  const Outcome download = RunTestProgram(
      "download_faults_test",
      {"--gtest_filter=DownloadRunTest.TheServiceGoingAwayMidRunLeavesTheUnreportedRecordsUnposted"}, dir_);
  EXPECT_EQ(download.status, 0) << download.out;
  EXPECT_NE(download.out.find("[  PASSED  ] 1 test."), std::string::npos) << download.out;
  // qb-standin's own command line with a sample company.
  const Outcome standin = RunTestProgram("standin_quickbooks_test", {"--gtest_filter=StandinCli.*"}, dir_);
  EXPECT_EQ(standin.status, 0) << standin.out;
  EXPECT_EQ(standin.out.find("FAILED"), std::string::npos) << standin.out;
  EXPECT_NE(standin.out.find("[  PASSED  ]"), std::string::npos) << standin.out;
}

// Suite.Case names as --gtest_list_tests gives them: "Suite." lines with "  Case" lines under them.
std::vector<std::string> CaseNames(const std::string& listing) {
  std::vector<std::string> names;
  std::istringstream lines(listing);
  std::string suite;
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find("  #"));
    if (line.empty()) continue;
    if (line[0] != ' ') {
      suite = line;
    } else {
      names.push_back(suite + line.substr(line.find_first_not_of(' ')));
    }
  }
  return names;
}

TEST_F(TestProgramsTest, NoCaseNameStandsInTwoPrograms) {
  std::map<std::string, std::string> owner;
  size_t programs = 0;
  for (const auto& entry : fs::directory_iterator(kv::test::TestProgramDir())) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.ends_with("_test") || access(entry.path().c_str(), X_OK) != 0) continue;
    const Outcome listed = RunTestProgram(name, {"--gtest_list_tests"}, dir_);
    ASSERT_EQ(listed.status, 0) << name;
    ++programs;
    for (const std::string& test_case : CaseNames(listed.out)) {
      const auto [it, added] = owner.emplace(test_case, name);
      EXPECT_TRUE(added) << test_case << " stands in " << it->second << " and in " << name;
    }
  }
  EXPECT_GE(programs, 10u);
}

}  // namespace
