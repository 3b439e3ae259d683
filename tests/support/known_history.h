#pragma once

// A company file as earlier downloads left it: its journal beside it, holding nothing, and the mark of when it was
// made. Without them nothing tells what earlier downloads posted into the file, and a download looks for each of
// its records in QuickBooks before adding it; tests of anything else start from a file with its history.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "download_control/journal_codec.h"
#include "download_control/posting_journal.h"

namespace kv::test {

inline void GiveItsJournal(const std::string& company) {
  namespace fs = std::filesystem;
  const fs::path file(company);
  const fs::path journal = tessarine::PostingJournal::PathOf(company);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::ofstream(journal, std::ios::binary) << tessarine::HeaderRecord({now, 1, 0, false});
  fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write);
  // The mark's own name, written out: the journal's reader must find it where every earlier run put it.
  // Appended piece by piece: GCC 12 at -O3 takes "." + std::string&& for an overlapping copy (-Wrestrict).
  const std::string name = file.filename().string();
  std::string mark = ".";
  mark.append(name).append(".tessarine-journal-made");
  std::ofstream(journal.parent_path() / mark) << now << "\n" << name << "\n";
}

}  // namespace kv::test
