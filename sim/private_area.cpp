#include "sim/private_area.h"

#include <fcntl.h>
#include <sys/mman.h>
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

// The file is mapped shared: reads and writes are plain copies, and the
// kernel writes the pages back to the file, also when the simulator ends
// without warning.
class FileArea final : public PrivateArea {
 public:
  FileArea(std::uint8_t* map, std::string flagPath, std::uint32_t size)
      : map_(map), flagPath_(std::move(flagPath)), size_(size) {
    struct stat st {};
    flag_ = stat(flagPath_.c_str(), &st) == 0;
  }
  ~FileArea() override { munmap(map_, size_); }
  FileArea(const FileArea&) = delete;
  FileArea& operator=(const FileArea&) = delete;

  std::uint32_t size() const override { return size_; }

  bool Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    if (!InRange(offset, n)) return false;
    std::memcpy(dst, map_ + offset, n);
    return true;
  }

  bool Write(std::uint64_t offset, const std::uint8_t* src, std::size_t n) override {
    if (!InRange(offset, n)) return false;
    std::memcpy(map_ + offset, src, n);
    return true;
  }

  bool noReadFlag() const override { return flag_; }

  void SetNoReadFlag() override {
    flag_ = true;
    const int fd = open(flagPath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }

 private:
  std::uint8_t* map_;
  std::string flagPath_;
  std::uint32_t size_;
  bool flag_ = false;
};

}  // namespace

std::unique_ptr<PrivateArea> OpenFileArea(const std::string& path, std::uint32_t size) {
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 &&
      (st.st_size >= static_cast<off_t>(size) || ftruncate(fd, static_cast<off_t>(size)) == 0)) {
    map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
#ifdef MADV_POPULATE_WRITE
    // A burn writes the whole area: fault its pages in now, at plug-in,
    // rather than one by one inside the host's first transfers. Kernels
    // without it simply fault them later.
    if (map != MAP_FAILED) madvise(map, size, MADV_POPULATE_WRITE);
#endif
  }
  const int saved = errno;
  close(fd);  // the mapping keeps the file
  if (map == MAP_FAILED) {
    errno = saved;
    return nullptr;
  }
  return std::make_unique<FileArea>(static_cast<std::uint8_t*>(map), path + ".flag", size);
}

}  // namespace velk::sim
