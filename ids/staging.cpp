#include "ids/staging.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace velk {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The position of the last separator in text, stepping over double-byte
// characters whose trail byte looks like a backslash; npos when none.
std::size_t LastSeparator(std::string_view text) {
  std::size_t last = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (IsSeparator(text[pos])) last = pos;
    pos += plat::CharLength(text.substr(pos));
  }
  return last;
}

// Whether part leads out of its folder or off the file system: "..", a
// part of dots and blanks with a blank in it (Windows drops a last part's
// trailing blanks, so ".. " leads where ".." does), or a device name. A
// part of three or more dots names a file; the image's name rules refuse
// it.
bool LeavesFolder(std::string_view part) {
  if (part == "..") return true;
  if (part.find_first_not_of(". ") == std::string_view::npos &&
      part.find(' ') != std::string_view::npos) {
    return true;
  }
  return plat::IsDeviceName(part);
}

// Splits text at separators into its non-empty parts; false when a part
// leads out of its folder (LeavesFolder) or holds a ':' (a drive or a
// stream).
bool SplitSafe(std::string_view text, std::vector<std::string_view>& parts) {
  std::size_t start = 0;
  std::size_t pos = 0;
  auto take = [&](std::size_t end) {
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && LeavesFolder(part)) return false;
    if (!part.empty()) parts.push_back(part);
    return true;
  };
  while (pos < text.size()) {
    if (text[pos] == ':') return false;
    if (IsSeparator(text[pos])) {
      if (!take(pos)) return false;
      start = pos + 1;
      ++pos;
      continue;
    }
    pos += plat::CharLength(text.substr(pos));
  }
  return take(text.size());
}

}  // namespace

int CreateDirectoryPath(const char* path) {
  if (path == nullptr) return 0;
  std::string text(path);
  if (text.size() < 2) return 0;
  if (IsSeparator(text.back()) && LastSeparator(text) == text.size() - 1) text.pop_back();
  const std::string native = plat::NativePath(text);
  if (text.size() <= 3) return plat::PathExists(native) ? 1 : 0;
  if (plat::PathExists(native)) return 1;
  const std::size_t cut = LastSeparator(text);
  if (cut == std::string::npos || cut == 0) return 0;
  const std::string parent = text.substr(0, cut);
  if (CreateDirectoryPath(parent.c_str()) == 0) return 0;
  return plat::CreateFolder(native) ? 1 : 0;
}

int WriteValueFile(const char* value, const char* filePath) {
  if (value == nullptr || filePath == nullptr) return kValueFileNotWritten;
  std::FILE* file = std::fopen(plat::NativePath(filePath).c_str(), "wb");
  if (file == nullptr) return kValueFileNotWritten;
  const std::size_t length = std::strlen(value);
  bool ok = std::fwrite(value, 1, length, file) == length;
  ok = std::fclose(file) == 0 && ok;
  return ok ? 0 : kValueFileNotWritten;
}

bool ImageRelativeItemPath(const char* optionPath, const char* fileName, std::string& relative) {
  relative.clear();
  const std::string_view option = optionPath != nullptr ? optionPath : "";
  const std::string_view name = fileName != nullptr ? fileName : "";
  if (name.empty() || IsSeparator(name.front())) return false;
  if (option.size() >= 2 && IsSeparator(option[0]) && IsSeparator(option[1])) return false;
  std::vector<std::string_view> parts;
  if (!SplitSafe(option, parts)) return false;
  // The file name follows the option directly, as in the read list: an
  // option without a closing separator joins its last part to the name.
  std::string joined;
  if (!parts.empty() && !IsSeparator(option.back())) {
    joined.assign(parts.back());
    parts.pop_back();
  }
  joined.append(name);
  std::vector<std::string_view> nameParts;
  if (!SplitSafe(joined, nameParts) || nameParts.empty()) return false;
  for (std::string_view p : parts) {
    relative.append(p);
    relative += '\\';
  }
  for (std::size_t i = 0; i < nameParts.size(); ++i) {
    if (i != 0) relative += '\\';
    relative.append(nameParts[i]);
  }
  return true;
}

}  // namespace velk
