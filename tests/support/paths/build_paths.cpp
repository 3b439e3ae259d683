// The build's folders, from the environment ctest sets or from what the build compiled in.

#include "tests/support/paths/build_paths.h"

#include <cstdlib>

namespace kv::test {
namespace {

std::filesystem::path FromEnvironment(const char* name, const char* built) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::filesystem::path(value) : std::filesystem::path(built);
}

}  // namespace

std::filesystem::path BuildBinDir() {
  return FromEnvironment("KV_BUILD_BIN", KV_DEFAULT_BUILD_BIN);
}

std::filesystem::path BuildProgram(const std::string& name) {
  return BuildBinDir() / name;
}

std::filesystem::path SourceDir() {
  return FromEnvironment("KV_SOURCE_DIR", KV_DEFAULT_SOURCE_DIR);
}

std::filesystem::path TestProgramDir() {
  return KV_DEFAULT_TEST_BIN;
}

}  // namespace kv::test
