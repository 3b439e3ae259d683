// The company file's run lock, taken beside the file.

#include "download_control/run_lock.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/file_identity.h"
#include "platform/base/error.h"

namespace tessarine {
namespace {

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  const std::string number = "uid " + std::to_string(uid);
  if (entry == nullptr || entry->pw_name == nullptr) return number;
  return "'" + std::string(entry->pw_name) + "' (" + number + ")";
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a plain file";
}

// What keeps the lock from being taken, and what the user can do about it. The lock file is looked at again
// rather than read from the error alone: "permission denied" means the folder when the file is not there, and
// the owner of the file when it is.
std::string WhatStopsTheLock(const std::filesystem::path& lock, const std::system_error& e) {
  const int error = e.code().value();
  const std::string reason = std::generic_category().message(error);
  const std::filesystem::path folder = lock.parent_path();
  const std::string again = " Then open this page again.";
  struct stat found {};
  const bool there = lstat(lock.c_str(), &found) == 0;
  if (there && S_ISLNK(found.st_mode)) {
    return "a symbolic link stands where the download's lock file goes, " + Quoted(lock) +
           ". The download never follows a link there: it could lead to a file of someone else's choosing. Find out "
           "who made the link and remove it." +
           again;
  }
  if (there && !S_ISREG(found.st_mode)) {
    return Quoted(lock) + ", where the download's lock file goes, is " + KindOf(found.st_mode) +
           ", not a plain file. Remove it, or have it removed by its owner." + again;
  }
  if (there && found.st_uid != geteuid()) {
    return "the download's lock file " + Quoted(lock) + " belongs to another user, " + UserName(found.st_uid) +
           ", and a lock file that another user can change keeps nothing out. If that user is downloading into "
           "this company file now, wait until the download has ended: it removes its lock file. Otherwise the file "
           "was left by a download that was stopped, and that user or an administrator can remove it." +
           again;
  }
  if (!there) {
    if (error == EACCES || error == EPERM) {
      return "the lock file " + Quoted(lock) + " that keeps a second download of the same records out cannot be " +
             "made: the user " + UserName(geteuid()) + " may not write in the company file's folder " + Quoted(folder) +
             " (" + reason +
             "). Have this user given the right to write in that folder (QuickBooks writes the company file there "
             "too), or download as a user who has it." +
             again;
    }
    if (error == EROFS) {
      return "the folder " + Quoted(folder) + " of the company file is on a read-only file system, so the lock " +
             "file " + Quoted(lock) + " that keeps a second download out cannot be made there. Make the folder " +
             "writable (QuickBooks writes the company file there too)." + again;
    }
    if (error == ENOENT || error == ENOTDIR) {
      return "the folder " + Quoted(folder) + " of the company file cannot be reached (" + reason +
             "), so the lock file that keeps a second download out cannot be made there. Check the path of the "
             "company file and that its folder is there." +
             again;
    }
  }
  return "the lock file " + Quoted(lock) + " that keeps a second download out cannot be made or opened (" + reason +
         "). Put right what stops it; when no download into this company file is running, the file may be "
         "removed." +
         again;
}

}  // namespace

std::filesystem::path RunLock::PathOf(const std::string& company_file) {
  // The same key as the journal's, so that the lock always guards the journal it is taken for.
  return kv::GuardFileOf(company_file, ".tessarine-lock");
}

std::optional<RunLock> RunLock::TryTake(const std::string& company_file) {
  const std::filesystem::path path = PathOf(company_file);
  try {
    // Never through a link, never another user's file: either would let someone else decide which file this
    // run creates or whether any download can run at all.
    platform::os::FileLock lock = platform::os::FileLock::TryAcquire(path);
    if (!lock.Held()) return std::nullopt;
    return RunLock(std::move(lock));
  } catch (const std::system_error& e) {
    throw kv::Error(e.code().value(), WhatStopsTheLock(path, e));
  }
}

}  // namespace tessarine
