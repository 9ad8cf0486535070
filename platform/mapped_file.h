// A file seen as memory: writes into the mapping reach the file without
// further calls, also when the program ends without warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class MappedFile {
 public:
  // Maps the first size bytes of path for reading and writing. A missing
  // file is created (only this user may read or write it), a shorter one is
  // grown with zero bytes; a longer one keeps its tail unmapped. The pages
  // are faulted in at once where the system can, as the whole file is
  // about to be used. Null with errno set when the file cannot be opened,
  // sized or mapped (EINVAL for size 0).
  static std::unique_ptr<MappedFile> Open(const std::string& path, std::size_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  MappedFile(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t* data_;
  std::size_t size_;
};

// Creates an empty file at path when nothing is there (only this user may
// read or write it); an existing one is left as it is. False when it
// cannot.
bool TouchFile(const std::string& path);

}  // namespace plat
