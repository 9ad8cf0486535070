// The piecewise reader over OpenFile, the same on every system.
#include "platform/file_reader.h"

#include <cstring>
#include <limits>
#include <new>

namespace plat {

// A failed Open leaves size() at 0, also after an earlier success, because the size is cleared
// before the file is tried.
bool FileReader::Open(const std::string& path, OpenRefusal* refusal) {
  size_ = 0;
  if (!file_.Open(path, OpenMode::kRead, refusal)) return false;
  // The open itself succeeded here, so the refusal must be set by hand.
  if (!file_.Size(size_)) {
    file_.Close();
    size_ = 0;
    if (refusal != nullptr) *refusal = OpenRefusal::kFailed;
    return false;
  }
  return true;
}

// With n = 100 and data only at 40 to 60, bytes 0 to 39 are zeroed, 40 to 59 read, and the tail
// from 60 zeroed after the loop. Staying inside dst relies on NextData keeping start and end
// between at and n.
bool FileReader::ReadSkippingHoles(void* dst, std::size_t n) const {
  auto* out = static_cast<unsigned char*>(dst);
  std::uint64_t at = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  while (at < n && file_.NextData(at, n, start, end)) {
    std::memset(out + at, 0, static_cast<std::size_t>(start - at));
    if (!file_.ReadAt(start, out + start, static_cast<std::size_t>(end - start))) return false;
    at = end;
  }
  if (at < n) std::memset(out + at, 0, static_cast<std::size_t>(n - at));
  return true;
}

bool FileReader::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const {
  return file_.ReadAt(offset, dst, n);
}

bool ReadFileSkippingHoles(const std::string& path, std::vector<unsigned char>& bytes) {
  bytes.clear();
  FileReader file;
  // The limit keeps the cast to size_t below from cutting off a large size.
  if (!file.Open(path) || file.size() > std::numeric_limits<std::size_t>::max() / 2) return false;
  const auto size = static_cast<std::size_t>(file.size());
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!file.ReadSkippingHoles(bytes.data(), size)) {
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace plat
