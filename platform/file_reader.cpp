// The piecewise reader over OpenFile, the same on every system.
#include "platform/file_reader.h"

namespace plat {

bool FileReader::Open(const std::string& path, OpenRefusal* refusal) {
  size_ = 0;
  if (!file_.Open(path, OpenMode::kRead, refusal)) return false;
  if (!file_.Size(size_)) {
    file_.Close();
    size_ = 0;
    if (refusal != nullptr) *refusal = OpenRefusal::kFailed;
    return false;
  }
  return true;
}

bool FileReader::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const {
  return file_.ReadAt(offset, dst, n);
}

}  // namespace plat
