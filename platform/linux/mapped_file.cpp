#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path, std::size_t size) {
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
    // Shared: the kernel writes the pages back to the file.
    map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
#ifdef MADV_POPULATE_WRITE
    // Kernels without it simply fault the pages in later, one by one.
    if (map != MAP_FAILED) madvise(map, size, MADV_POPULATE_WRITE);
#endif
  }
  const int saved = errno;
  close(fd);  // the mapping keeps the file
  if (map == MAP_FAILED) {
    errno = saved;
    return nullptr;
  }
  return std::unique_ptr<MappedFile>(new MappedFile(static_cast<std::uint8_t*>(map), size));
}

MappedFile::~MappedFile() { munmap(data_, size_); }

bool TouchFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace plat
