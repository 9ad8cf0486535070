/*
 * Reads a regular file at chosen offsets. Open replaces a file opened earlier and takes the size
 * once, so later growth does not show in size_.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReader::Open(const std::string& path, OpenRefusal* refusal) {
  if (fd_ >= 0) ::close(fd_);
  size_ = 0;
  fd_ = OpenRegularFile(path, O_RDONLY, refusal);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    ::close(fd_);
    fd_ = -1;
    if (refusal != nullptr) *refusal = OpenRefusal::kFailed;
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Succeeds only when all n bytes arrive; reaching the end of the file first counts as failure.
// pread leaves the file position alone, so calls do not affect each other.
bool FileReader::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const {
  if (fd_ < 0) return false;
  auto* out = static_cast<char*>(dst);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace plat
