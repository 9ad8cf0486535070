#include "platform/windows/path_parts.h"

#include "platform/codepage.h"

namespace plat::win {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the next part of path from pos: the next separator or the end.
std::size_t PartEnd(const std::string& path, std::size_t pos) {
  while (pos < path.size() && !IsSeparator(path[pos]))
    pos += CharLength(std::string_view(path).substr(pos));
  return pos;
}

}  // namespace

// How many bytes of path are its root, separator included: "C:\" 3, "C:"
// 2, "\" 1, "\\server\share\" and "\\?\UNC\server\share\" up to the
// separator after the share, "\\?\C:\" 7; 0 for a relative path.
std::size_t RootLength(const std::string& path) {
  const std::size_t n = path.size();
  std::size_t pos = 0;
  if (n >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
      (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
    pos = 4;  // \\?\ and \\.\: what follows is a drive, UNC\server\share or a device
    if (n >= pos + 4 && FoldUpper(path.substr(pos, 3)) == "UNC" && IsSeparator(path[pos + 3])) {
      pos = PartEnd(path, PartEnd(path, pos + 4) + 1);
      return pos < n ? pos + 1 : n;
    }
    if (n >= pos + 2 && IsLetter(path[pos]) && path[pos + 1] == ':') {
      pos += 2;
      return pos < n && IsSeparator(path[pos]) ? pos + 1 : pos;
    }
    pos = PartEnd(path, pos);
    return pos < n ? pos + 1 : n;
  }
  if (n >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    pos = PartEnd(path, PartEnd(path, 2) + 1);
    return pos < n ? pos + 1 : n;
  }
  if (n >= 2 && IsLetter(path[0]) && path[1] == ':') return n >= 3 && IsSeparator(path[2]) ? 3 : 2;
  if (n >= 1 && IsSeparator(path[0])) return 1;
  return 0;
}

// The last separator after the root, stepping over double-byte characters
// whose trail byte is a backslash; npos when none.
std::size_t LastSeparator(const std::string& path, std::size_t from) {
  std::size_t last = std::string::npos;
  for (std::size_t pos = from; pos < path.size();) {
    if (IsSeparator(path[pos])) last = pos;
    pos += CharLength(std::string_view(path).substr(pos));
  }
  return last;
}

std::size_t NameStart(const std::string& path) {
  const std::size_t root = RootLength(path);
  const std::size_t slash = LastSeparator(path, root);
  return slash == std::string::npos ? root : slash + 1;
}

}  // namespace plat::win
