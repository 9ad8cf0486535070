#include "components/fatengine/block_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fat {

bool MemoryDevice::Read(std::uint64_t offset, void* data, std::size_t n) {
  if (!InRange(offset, n)) return false;
  if (n > 0) std::memcpy(data, bytes_.data() + offset, n);
  return true;
}

bool MemoryDevice::Write(std::uint64_t offset, const void* data, std::size_t n) {
  if (!InRange(offset, n)) return false;
  if (n > 0) std::memcpy(bytes_.data() + offset, data, n);
  return true;
}

bool ConstMemoryDevice::Read(std::uint64_t offset, void* data, std::size_t n) {
  if (!InRange(offset, n)) return false;
  if (n > 0) std::memcpy(data, data_ + offset, n);
  return true;
}

FileDevice::~FileDevice() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDevice::OpenRead(const std::string& path) {
  if (fd_ >= 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool FileDevice::AdoptForWrite(int fd, std::uint64_t size) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = size;
  return fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool FileDevice::Close() {
  if (fd_ < 0) return true;
  bool ok = ::fsync(fd_) == 0;
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  return ok;
}

bool FileDevice::Read(std::uint64_t offset, void* data, std::size_t n) {
  if (fd_ < 0 || !InRange(offset, n)) return false;
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool FileDevice::Write(std::uint64_t offset, const void* data, std::size_t n) {
  if (fd_ < 0 || !InRange(offset, n)) return false;
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    offset += static_cast<std::uint64_t>(put);
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace fat
