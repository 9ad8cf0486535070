#include "sim/private_area.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velk::sim {

bool MemoryArea::Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
  if (!InRange(offset, n)) return false;
  std::memcpy(dst, bytes_.data() + offset, n);
  return true;
}

bool MemoryArea::Write(std::uint64_t offset, const std::uint8_t* src, std::size_t n) {
  if (!InRange(offset, n)) return false;
  std::memcpy(bytes_.data() + offset, src, n);
  return true;
}

namespace {

class FileArea final : public PrivateArea {
 public:
  FileArea(int fd, std::string flagPath, std::uint32_t size)
      : fd_(fd), flagPath_(std::move(flagPath)), size_(size) {
    struct stat st {};
    flag_ = stat(flagPath_.c_str(), &st) == 0;
  }
  ~FileArea() override { close(fd_); }
  FileArea(const FileArea&) = delete;
  FileArea& operator=(const FileArea&) = delete;

  std::uint32_t size() const override { return size_; }

  bool Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    if (!InRange(offset, n)) return false;
    return Transfer(offset, n, [&](std::size_t done, std::size_t left) {
      return pread(fd_, dst + done, left, static_cast<off_t>(offset + done));
    });
  }

  bool Write(std::uint64_t offset, const std::uint8_t* src, std::size_t n) override {
    if (!InRange(offset, n)) return false;
    return Transfer(offset, n, [&](std::size_t done, std::size_t left) {
      return pwrite(fd_, src + done, left, static_cast<off_t>(offset + done));
    });
  }

  bool noReadFlag() const override { return flag_; }

  void SetNoReadFlag() override {
    flag_ = true;
    const int fd = open(flagPath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }

 private:
  template <typename Step>
  static bool Transfer(std::uint64_t, std::size_t n, Step step) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = step(done, n - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  int fd_;
  std::string flagPath_;
  std::uint32_t size_;
  bool flag_ = false;
};

}  // namespace

std::unique_ptr<PrivateArea> OpenFileArea(const std::string& path, std::uint32_t size) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 ||
      (st.st_size < static_cast<off_t>(size) && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  return std::make_unique<FileArea>(fd, path + ".flag", size);
}

}  // namespace velk::sim
