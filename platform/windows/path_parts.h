// The parts of a Windows path: its root (a drive, a network share, their
// \\?\ forms) and the separators after it ('\\' or '/'), found character by
// character so that the trail byte of a double-byte character is never
// taken for a backslash.
#pragma once

#include <cstddef>
#include <string>

namespace plat::win {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// How many bytes of path are its root, separator included: "C:\" 3, "C:"
// 2, "\" 1, "\\server\share\" and "\\?\UNC\server\share\" up to the
// separator after the share, "\\?\C:\" 7; 0 for a relative path.
std::size_t RootLength(const std::string& path);

// The last separator at or after from; npos when none.
std::size_t LastSeparator(const std::string& path, std::size_t from);

// Where the last part of path (its file name) begins.
std::size_t NameStart(const std::string& path);

}  // namespace plat::win
