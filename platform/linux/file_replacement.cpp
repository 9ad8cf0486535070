#include "platform/file_replacement.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_identity.h"

namespace plat {
namespace {

// Whether this process may write what st describes at path. access() alone
// lets a privileged process write anything, so a file or folder without any
// write bit, made read-only on purpose, is refused for every process.
bool MayWrite(const std::string& path, const struct stat& st, int how) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
         ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
}

// Gives fd the owner and group of st; where that is not permitted, the
// group alone; where neither is, the file stays this process's user's.
void KeepOwner(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0) return;
}

// Why what stands at target may not be replaced by a regular file; empty
// when it may (nothing there, or a regular file).
std::string NotReplaceable(const std::string& target) {
  const FileKind kind = KindOfFile(target);
  if (kind == FileKind::kMissing || kind == FileKind::kRegular) return {};
  return std::string("it is ") + FileKindName(kind) + ", not a regular file";
}

}  // namespace

std::string FileReplacement::Name() const {
  return target_ == path_ ? path_ : path_ + " (leading to " + target_ + ")";
}

bool FileReplacement::Begin(const std::string& path, std::string& why) {
  Abandon();
  why.clear();
  path_ = path;
  target_ = path;
  if (!ResolveLinks(target_)) {
    why = path + ": the symbolic link does not lead to a file";
    return false;
  }
  folder_ = FolderOfPath(target_);
  if (const std::string refused = NotReplaceable(target_); !refused.empty()) {
    why = Name() + ": " + refused;
    return false;
  }
  struct stat dirStat {};
  if (::stat(folder_.c_str(), &dirStat) != 0) {
    why = Name() + ": " + std::strerror(errno);
    return false;
  }
  if (!MayWrite(folder_, dirStat, W_OK | X_OK)) {
    why = Name() + ": its folder may not be written";
    return false;
  }
  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists && !MayWrite(target_, old, W_OK)) {
    why = Name() + ": it is read-only";
    return false;
  }
  // Named so that a start after a crash knows it for a leftover.
  std::string tmp = SaveTemporaryTemplate(target_);
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    why = Name() + ": no temporary file beside it: " + std::strerror(errno);
    return false;
  }
  temp_.assign(name.data());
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
  if (::fchmod(fd, mode) == 0) stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    why = Name() + ": " + std::strerror(errno);
    ::close(fd);
    Abandon();
    return false;
  }
  return true;
}

bool FileReplacement::Commit(std::string& why) {
  why.clear();
  if (stream_ == nullptr) {
    why = path_ + ": nothing to write";
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0 &&
            ::fsync(::fileno(stream_)) == 0;
  int error = errno;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  stream_ = nullptr;
  if (!ok) {
    why = Name() + ": " + std::strerror(error);
    Abandon();
    return false;
  }
  // Something else may have taken the file's place since Begin.
  if (const std::string refused = NotReplaceable(target_); !refused.empty()) {
    why = Name() + ": " + refused;
    Abandon();
    return false;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    why = Name() + ": " + std::strerror(errno);
    Abandon();
    return false;
  }
  temp_.clear();
  // Make the rename itself durable.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void FileReplacement::Abandon() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace plat
