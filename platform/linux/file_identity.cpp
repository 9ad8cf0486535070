/*
 * Answers what a path stands for: its folder, its kind, its size and times, whether two paths meet
 * in one file, and where links lead. ResolvedPath first asks the system for the real path; if that
 * fails, it follows the links by ResolveLinks and resolves just the folder, so a file not yet
 * created gets a full path too.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace plat {
namespace {

// realpath(3) into a string; empty when it fails.
std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace

// Works on the text alone: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  if (S_ISLNK(mode)) return FileKind::kSymbolicLink;
  return FileKind::kOther;
}

}  // namespace

// Follows links, so a dangling one counts as missing; KindOfEntry reports the link itself.
FileKind KindOfFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  return KindOfMode(st.st_mode);
}

FileKind KindOfEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FileKind::kMissing;
  return KindOfMode(st.st_mode);
}

bool FactsOfFile(const std::string& path, FileFacts& facts) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  facts.kind = KindOfMode(st.st_mode);
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.modified = static_cast<std::int64_t>(st.st_mtime);
  facts.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Inode numbers are unique only within one device, so both are compared. Hard links to one file
// count as the same; a path that cannot be examined matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Succeeds as well when the path does not exist, since a save may be about to create it. On false,
// path may already have been changed to a later hop.
bool ResolveLinks(std::string& path) {
  constexpr int kMaxHops = 40;
  std::vector<char> target(PATH_MAX);
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // A result that fills the buffer may have been cut off, so it is refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
    const std::string next(target.data(), static_cast<std::size_t>(n));
    // A relative target counts from the link's folder: "/a/l" leading to "../b/f" becomes
    // "/a/../b/f".
    path = next[0] == '/' ? next : FolderOfPath(path) + "/" + next;
  }
  // More hops than the limit, as with links that form a circle.
  return false;
}

std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return {};
  std::string existing = RealPath(path);
  if (!existing.empty()) return existing;
  // Not there (yet): the links that lead to its name, then its folder.
  std::string target = path;
  if (!ResolveLinks(target)) return {};
  const std::size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  const std::string folder = RealPath(FolderOfPath(target));
  if (folder.empty()) return {};
  // The root is dropped to avoid "//name".
  return (folder == "/" ? "" : folder) + "/" + name;
}

}  // namespace plat
