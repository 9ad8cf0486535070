// A file opened for reading at any offset, for readers that take a large
// file in pieces instead of holding it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/open_file.h"

namespace plat {

class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens path (a native path). Returns false when it cannot be opened or
  // is no regular file (a named pipe is refused without waiting for its
  // other end), with the reason in *refusal when given.
  bool Open(const std::string& path, OpenRefusal* refusal = nullptr);

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

  // Reads exactly n bytes at offset into dst. Returns false on a read error
  // or when the file ends first (it shrank since it was opened).
  bool ReadAt(std::uint64_t offset, void* dst, std::size_t n) const;

  // Reads the first n bytes of the file into dst, as ReadAt does, except
  // that the file system's holes are not read but set to zero in dst (a
  // read of a hole makes the system fill pages with zeros first).
  bool ReadSkippingHoles(void* dst, std::size_t n) const;

 private:
  OpenFile file_;
  std::uint64_t size_ = 0;
};

// The whole regular file at path (a native path) in bytes, its holes set to
// zero without being read. False (bytes empty) when it cannot be opened or
// read, or does not fit in memory.
bool ReadFileSkippingHoles(const std::string& path, std::vector<unsigned char>& bytes);

}  // namespace plat
