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

int CreateSaveTemporary(const std::string& path, bool keepOwner, std::string& temp) {
  const std::string pattern = SaveTemporaryTemplate(path);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return -1;
  struct stat old {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &old) == 0) {
    if (keepOwner) KeepOwner(fd, old);
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.data());
    errno = error;
    return -1;
  }
  temp.assign(name.data());
  return fd;
}

bool SwapInSaved(const std::string& temp, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
#if defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      ::unlink(temp.c_str());
      return true;
    }
#endif
  }
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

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
  if (::stat(target_.c_str(), &old) == 0 && !MayWrite(target_, old, W_OK)) {
    why = Name() + ": it is read-only";
    return false;
  }
  const int fd = CreateSaveTemporary(target_, true, temp_);
  if (fd < 0) {
    why = Name() + ": no temporary file beside it: " + std::strerror(errno);
    temp_.clear();
    return false;
  }
  stream_ = ::fdopen(fd, "wb");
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
  bool ok =
      std::fflush(stream_) == 0 && std::ferror(stream_) == 0 && ::fsync(::fileno(stream_)) == 0;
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
  if (RenameNotAwaited::Active()) return true;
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
