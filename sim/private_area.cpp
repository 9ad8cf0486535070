#include "sim/private_area.h"

#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/mapped_file.h"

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
  FileArea(std::unique_ptr<plat::MappedFile> map, std::string flagPath)
      : map_(std::move(map)), flagPath_(std::move(flagPath)), flag_(plat::PathExists(flagPath_)) {}

  std::uint32_t size() const override { return static_cast<std::uint32_t>(map_->size()); }

  bool Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    if (!InRange(offset, n)) return false;
    std::memcpy(dst, map_->data() + offset, n);
    return true;
  }

  bool Write(std::uint64_t offset, const std::uint8_t* src, std::size_t n) override {
    if (!InRange(offset, n)) return false;
    std::memcpy(map_->data() + offset, src, n);
    return true;
  }

  bool noReadFlag() const override { return flag_; }

  void SetNoReadFlag() override {
    flag_ = true;
    (void)plat::TouchFile(flagPath_);
  }

 private:
  std::unique_ptr<plat::MappedFile> map_;
  std::string flagPath_;
  bool flag_;
};

}  // namespace

std::unique_ptr<PrivateArea> OpenFileArea(const std::string& path, std::uint32_t size) {
  // A burn writes the whole area: its pages are faulted in now, at plug-in,
  // rather than one by one inside the host's first transfers.
  std::unique_ptr<plat::MappedFile> map = plat::MappedFile::Open(path, size);
  if (!map) return nullptr;
  return std::make_unique<FileArea>(std::move(map), path + ".flag");
}

}  // namespace velk::sim
