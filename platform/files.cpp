#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/debug_out.h"
#include "platform/dir_listing.h"

namespace plat {
namespace {

bool WriteAll(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links from path to the name of the file they lead to, so
// that a save through a link replaces the file the link shares instead of
// the link. A relative target counts from the link's folder. False when a
// link cannot be read or links lead on too long (a loop).
bool ResolveLinks(std::string& path) {
  constexpr int kMaxHops = 40;
  std::vector<char> target(PATH_MAX);
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
    const std::string next(target.data(), static_cast<std::size_t>(n));
    path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
  }
  return false;
}

// Whether this process may write what st describes at path. access() alone
// lets a privileged process write anything, so a file or folder without any
// write bit, made read-only on purpose, is refused for every process.
bool MayWrite(const std::string& path, const struct stat& st, int how) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
}

// Gives fd the owner and group of st; where that is not permitted, the
// group alone; where neither is, the file stays this process's user's.
void KeepOwner(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0) return;
}

}  // namespace

namespace {

OpenRefusal RefusalOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenRefusal::kMissing;
    case EACCES:
    case EPERM:
      return OpenRefusal::kDenied;
    default:
      return OpenRefusal::kFailed;
  }
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, OpenRefusal* refusal) {
  OpenRefusal ignored = OpenRefusal::kNone;
  OpenRefusal& why = refusal != nullptr ? *refusal : ignored;
  why = OpenRefusal::kNone;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      why = OpenRefusal::kNotRegular;
      return -1;
    }
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    why = RefusalOf(errno);
    return -1;
  }
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = RefusalOf(errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = OpenRefusal::kNotRegular;
    return -1;
  }
  return fd;
}

bool ReadWholeFile(const std::string& path, std::string& content, std::uint64_t maxBytes) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return false;
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != data.size()) return false;
  content = std::move(data);
  return true;
}

bool WriteFileAtomically(const std::string& link, std::string_view content) {
  std::string path = link;
  if (!ResolveLinks(path)) {
    DebugPrintf("WriteFileAtomically: %s: the symbolic link does not lead to a file", link.c_str());
    return false;
  }
  const std::string folder = FolderOf(path);
  struct stat dirStat {};
  if (::stat(folder.c_str(), &dirStat) != 0 || !MayWrite(folder, dirStat, W_OK | X_OK)) {
    DebugPrintf("WriteFileAtomically: %s: its folder may not be written; the file stays as it is", path.c_str());
    return false;
  }
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || !MayWrite(path, old, W_OK))) {
    DebugPrintf("WriteFileAtomically: %s is read-only or not a regular file; it stays as it is", path.c_str());
    return false;
  }
  std::string tmp = SaveTemporaryTemplate(path);
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    DebugPrintf("WriteFileAtomically: %s: no temporary file beside it: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  tmp.assign(name.data());
  // The new file takes the old one's owner and group where the system
  // permits it, and its mode (set after the owner, which may clear bits);
  // a new file gets the mode a plain file would get, not mkstemp's 0600.
  mode_t mode = 0;
  if (exists) {
    KeepOwner(fd, old);
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    DebugPrintf("WriteFileAtomically: %s: %s; the file stays as it is", path.c_str(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::string SaveTemporaryTemplate(const std::string& path) {
  return path + kSaveTemporaryInfix + "XXXXXX";
}

namespace {

// Whether name is base followed by the infix and six letters or digits,
// the characters mkstemp fills the template with.
bool IsSaveTemporaryOf(const std::string& name, const std::string& base) {
  const std::string prefix = base + kSaveTemporaryInfix;
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

int RemoveSaveLeftovers(const std::string& link) {
  std::string path = link;
  if (!ResolveLinks(path)) path = link;
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = FolderOf(path);
  DirListing listing;
  if (base.empty() || !listing.Open(folder)) return 0;
  int removed = 0;
  for (ListedEntry entry; listing.Next(entry);) {
    if (!IsSaveTemporaryOf(entry.name, base)) continue;
    const std::string leftover = folder + "/" + entry.name;
    struct stat st {};
    if (::lstat(leftover.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(leftover.c_str()) == 0) {
      DebugPrintf("removed %s, left by a save that was cut short", leftover.c_str());
      ++removed;
    }
  }
  return removed;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace plat
