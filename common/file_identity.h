#pragma once

// Which file a path names, and where the files that guard a company file lie.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kv {

// Whether two paths name one file. This file system tells letter case and blanks apart, so names that differ
// only there are two files; a symbolic link and its target, or two spellings of one path, are one file.
// Existing files are compared by device and inode; when neither exists, by their resolved paths; an empty path
// names no file.
bool SameFile(std::string_view a, std::string_view b);

// A file that guards a company file (its one-run-at-a-time lock, its journal of what was posted into it): hidden
// beside the file its links lead to, named "." + the company file's name + suffix (the suffix keeps its own
// leading dot, as ".tessarine-lock"). Every path that reaches the company file (a link, "." or ".." steps, a bind
// mount of its folder) meets the same guard files, since they lie in the very folder that holds the file, and no
// process's environment plays a part. Not the inode: a program that saves the company file by writing a new one
// in its place must not lose its guards.
//
// A name the file system takes must leave room for the longest suffix and for the temporary names made beside a
// guard file, so a company file name longer than kGuardNameRoom bytes stands in its guards' names in a short
// form: its first bytes, cut at a whole character, then "~" and 16 hex digits of a hash of the whole name. The
// form depends on the name alone, so every run finds the same guards.
std::filesystem::path GuardFileOf(std::string_view company_file, std::string_view suffix);
// The company file's name as its guard files carry it: the name itself, or its short form.
std::string GuardStem(std::string_view file_name);
// Bytes of a file name left for a guard's suffix and the temporary name made beside it (".XXXXXX").
inline constexpr size_t kGuardSuffixRoom = 64;
inline constexpr size_t kGuardNameRoom = 255 - 1 - kGuardSuffixRoom;

}  // namespace kv
