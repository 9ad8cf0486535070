/*
 * Moves bytes between callers and a device held in memory or in an open file. Each read or write
 * is checked against the device's fixed size before a byte moves, so a request that runs past the
 * end fails whole. The base class copies a file through its own Write in pieces, while FileDevice
 * hands that copy to the platform layer.
 */
#include "components/fatengine/block_device.h"

#include <algorithm>
#include <cstring>

namespace fat {

bool BlockDevice::WriteFromFile(const plat::OpenFile& source, std::uint64_t offset,
                                std::uint64_t n) {
  // The offset is checked first so that the subtraction cannot wrap; n is compared apart because
  // it has 64 bits and InRange takes a size_t.
  if (!InRange(offset, 0) || n > Size() - offset) return false;
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk)));
  std::uint64_t from = 0;
  while (n > 0) {
    // For n = 150000 the pieces are 65536, 65536 and 18928 bytes; a failure part way leaves the
    // earlier ones written.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
    if (!source.ReadAt(from, buffer.data(), take) || !Write(offset, buffer.data(), take))
      return false;
    from += take;
    offset += take;
    n -= take;
  }
  return true;
}

bool MemoryDevice::Read(std::uint64_t offset, void* data, std::size_t n) {
  if (!InRange(offset, n)) return false;
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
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

bool FileDevice::OpenRead(const std::string& path) {
  if (file_.IsOpen()) return false;
  // Opened in a local first, so a failure leaves the device as it was.
  plat::OpenFile file;
  std::uint64_t size = 0;
  if (!file.Open(path, plat::OpenMode::kRead) || !file.Size(size)) return false;
  file_ = std::move(file);
  size_ = size;
  return true;
}

bool FileDevice::AdoptForWrite(plat::OpenFile file, std::uint64_t size) {
  file_ = std::move(file);
  size_ = size;
  return file_.IsOpen() && file_.SetSize(size);
}

bool FileDevice::Close(bool flush) {
  if (!file_.IsOpen()) return true;
  bool ok = !flush || file_.Flush();
  // Close comes first in the expression so that it runs even when the flush failed.
  ok = file_.Close() && ok;
  return ok;
}

bool FileDevice::Read(std::uint64_t offset, void* data, std::size_t n) {
  // size_ outlives Close, so the range check alone would let a closed device through.
  return file_.IsOpen() && InRange(offset, n) && file_.ReadAt(offset, data, n);
}

bool FileDevice::Write(std::uint64_t offset, const void* data, std::size_t n) {
  return file_.IsOpen() && InRange(offset, n) && file_.WriteAt(offset, data, n);
}

bool FileDevice::WriteFromFile(const plat::OpenFile& source, std::uint64_t offset,
                               std::uint64_t n) {
  if (!file_.IsOpen() || !InRange(offset, 0) || n > size_ - offset) return false;
  return file_.CopyFrom(source, 0, offset, n);
}

}  // namespace fat
