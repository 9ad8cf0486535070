/*
 * Walks a folder entry by entry and copies, deletes and creates files and folders through system
 * calls. A listing holds its directory handle from Open until Close or destruction, and Next is
 * called until it returns false. Copying lets the kernel move the bytes and turns to a read and
 * write loop only where that is not supported.
 */
#include "platform/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/files.h"

namespace plat {

DirListing::~DirListing() { Close(); }

// A listing can be reused, since the previous handle is closed first. If opening fails, the
// listing stays closed and Next returns false.
bool DirListing::Open(const std::string& folder) {
  Close();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  dir_ = dir;
  folder_ = folder;
  endError_ = 0;
  return true;
}

bool DirListing::Next(ListedEntry& entry) {
  if (dir_ == nullptr) return false;
  // readdir returns null both at the end and on an error, and only errno tells them apart. Cleared
  // here, it leaves endError_ at 0 for a normal end.
  errno = 0;
  const dirent* e = ::readdir(static_cast<DIR*>(dir_));
  if (e == nullptr) {
    endError_ = errno;
    return false;
  }
  entry.name = e->d_name;
  // Some file systems do not report a type. lstat does not follow links, so a link to a folder is
  // no directory here, just as in the other branch.
  if (e->d_type == DT_UNKNOWN) {
    struct stat st {};
    const std::string path = folder_ + "/" + entry.name;
    entry.isDirectory = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  } else {
    entry.isDirectory = e->d_type == DT_DIR;
  }
  return true;
}

void DirListing::Close() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

namespace {

// Copies what is left of in to out through this process; false on a
// failure.
bool CopyThroughBuffer(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    const char* p = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    // A write may take only part: 40000 of 65536 bytes leaves 25536 for the next round.
    while (left > 0) {
      const ssize_t put = ::write(out, p, left);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      left -= static_cast<std::size_t>(put);
    }
  }
}

}  // namespace

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  const int in = OpenRegularFile(from, O_RDONLY);
  if (in < 0) return false;
  const int out = OpenRegularFile(to, O_WRONLY | O_CREAT | O_TRUNC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  // The kernel moves the bytes where it can (one call for a small file,
  // one more to see its end); otherwise they go through a buffer.
  bool ok = true;
  bool copied = false;
  for (;;) {
    // Null offsets make the call use and advance both file positions, so each round continues
    // where the last ended; 0 means the end.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      copied = true;
      continue;
    }
    if (n < 0) {
      const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                               errno == EOPNOTSUPP || errno == EBADF;
      // The buffer is tried only if nothing has been copied yet; an error after that fails the
      // copy.
      ok = !copied && unsupported && CopyThroughBuffer(in, out);
    }
    break;
  }
  ::close(in);
  // close stands first so that it runs even after a failure, and its own error makes the copy
  // fail.
  ok = (::close(out) == 0) && ok;
  return ok;
}

bool DeleteFileAt(const std::string& path) {
  // unlink never removes a folder on Linux (EISDIR), so nothing needs to be
  // asked first.
  return ::unlink(path.c_str()) == 0;
}

bool CreateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

bool SetCurrentFolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

}  // namespace plat
