#pragma once

// Where a test finds the programs of the build and the source tree. ctest sets KV_BUILD_BIN and KV_SOURCE_DIR;
// without them (a test program run by itself, under a debugger) the folders of the build the test was built in
// are taken, so that a test never starts another build's program or one found on PATH.

#include <filesystem>
#include <string>

namespace kv::test {

// $KV_BUILD_BIN, else this build's bin/ folder.
std::filesystem::path BuildBinDir();
// A program of the build: BuildBinDir() / name.
std::filesystem::path BuildProgram(const std::string& name);
// $KV_SOURCE_DIR, else the source tree this build was configured from.
std::filesystem::path SourceDir();
// The folder the build puts the test programs in.
std::filesystem::path TestProgramDir();

}  // namespace kv::test
