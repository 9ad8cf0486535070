#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace plat {

bool WritePrivateFile(const std::string& path, std::string_view content) {
  // Whatever is at path goes first, so the mode below is the file's own and
  // not that of an older file somebody else may read.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      unlink(path.c_str());
      errno = error;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) {
    const int error = errno;
    unlink(path.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool RenameInPlace(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

int RenameIfAbsent(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
  if (errno == EEXIST) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace rename: a hard link refuses an
  // existing name the same way, and the temporary name goes afterwards.
  if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? 0 : -1;
  unlink(from.c_str());
  return 1;
}

int CreatePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return 1;
  return errno == EEXIST ? 0 : -1;
}

}  // namespace plat
