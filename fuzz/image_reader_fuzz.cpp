// Any bytes as a read-back image: mount, walk every folder, read every
// file, and look up and read a few paths the way the read-back does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "components/fatengine/fat_volume.h"
#include "components/fatengine/fat_walk.h"

namespace {

// Reads each file it is handed from start to end through one 4096-byte buffer, so that a huge size
// in a directory entry does not decide how much memory is taken. The volume is held by reference
// and must outlive the reader.
class Reader final : public fat::TreeVisitor {
 public:
  explicit Reader(const fat::Volume& v) : volume_(v) {}
  bool EnterDirectory(const std::vector<std::string>&) override { return true; }
  bool File(const std::vector<std::string>&, const fat::Entry& e,
            const std::vector<std::uint32_t>& chain) override {
    buffer_.resize(4096);
    std::uint64_t done = 0;
    while (done < e.size) {
      // The minimum is taken in 64 bits before narrowing. A 5000-byte file is read as 4096 bytes,
      // then 904.
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), e.size - done));
      if (!volume_.ReadFileData(chain, e.size, done, buffer_.data(), take)) return false;
      done += take;
    }
    return true;
  }

 private:
  const fat::Volume& volume_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fat::ConstMemoryDevice device(data, size);
  fat::Volume volume;
  if (volume.Mount(device) != fat::kMountOk) return 0;
  fat::Entry root;
  if (volume.Lookup("\\", root)) {
    Reader reader(volume);
    fat::WalkTree(volume, root, reader);
  }
  for (const char* path : {"SN.TXT", "sub\\inner.txt", "a/b/c/d", "MAC.TXT"}) {
    fat::Entry e;
    std::vector<std::uint32_t> chain;
    if (volume.Lookup(path, e) && !e.isDirectory && volume.FileChain(e, chain)) {
      std::uint8_t byte;
      // Reading only the last byte, offset 4999 of 5000, reaches for the far end of the chain. An
      // empty file has no such byte, and size - 1 would be out of range.
      if (e.size > 0) volume.ReadFileData(chain, e.size, e.size - 1, &byte, 1);
    }
  }
  return 0;
}
