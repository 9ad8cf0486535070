#include "components/fatengine/block_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace fat {

bool BlockDevice::WriteFromFile(int fd, std::uint64_t offset, std::uint64_t n) {
  if (!InRange(offset, 0) || n > Size() - offset) return false;
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk)));
  while (n > 0) {
    const ssize_t got = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size())));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !Write(offset, buffer.data(), static_cast<std::size_t>(got))) return false;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::uint64_t>(got);
  }
  return true;
}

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

bool FileDevice::Close(bool flush) {
  if (fd_ < 0) return true;
  bool ok = !flush || ::fsync(fd_) == 0;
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

bool FileDevice::WriteFromFile(int fd, std::uint64_t offset, std::uint64_t n) {
  if (fd_ < 0 || !InRange(offset, 0) || n > size_ - offset) return false;
  // The kernel moves the bytes between the files without a round trip
  // through this process; where it cannot (other file systems, old
  // kernels) the plain copy takes over from where it stopped.
  while (n > 0) {
    loff_t at = static_cast<loff_t>(offset);
    const ssize_t moved = ::copy_file_range(fd, nullptr, fd_, &at, static_cast<std::size_t>(n), 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      return BlockDevice::WriteFromFile(fd, offset, n);
    }
    if (moved <= 0) return false;
    offset += static_cast<std::uint64_t>(moved);
    n -= static_cast<std::uint64_t>(moved);
  }
  return true;
}

}  // namespace fat
