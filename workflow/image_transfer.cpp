#include "workflow/image_transfer.h"

#include <cstring>

#include "device/device_control.h"

namespace velk {

namespace {

constexpr std::uint32_t kChunk = usb::kTransferSize;
constexpr std::uint32_t kStep = usb::kSectorsPerTransfer;

// An image read from its start, as fread reads a file: Length gives its
// length (low 32 bits), Read the next bytes, fewer at its end.
struct FileSource {
  std::FILE* file;

  std::uint32_t Length() const {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return end > 0 ? static_cast<std::uint32_t>(static_cast<unsigned long>(end) & 0xFFFFFFFFu) : 0;
  }
  void Read(unsigned char* to, std::size_t n) { (void)std::fread(to, 1, n, file); }
};

struct MemorySource {
  const unsigned char* bytes;
  std::size_t size;
  std::size_t at = 0;

  std::uint32_t Length() const { return static_cast<std::uint32_t>(size & 0xFFFFFFFFu); }
  void Read(unsigned char* to, std::size_t n) {
    const std::size_t take = n < size - at ? n : size - at;
    if (take > 0) std::memcpy(to, bytes + at, take);
    at += take;
  }
};

// Walks the transfers of the image as the device receives them: fills
// buffer with each transfer in turn and calls each(sector), stopping at its
// first non-zero result, which is returned. Transfer 0 always exists, also
// for an empty image; a final partial transfer keeps the tail of the
// previous one (for an image shorter than one transfer, transfer 0 again at
// sector 128).
template <typename Source, typename Each>
std::int32_t ForEachTransfer(Source image, TransferBuffer& buffer, Each each) {
  const std::uint32_t length = image.Length();
  const std::uint32_t whole = length / kChunk;
  const std::uint32_t rest = length % kChunk;

  std::memset(buffer.bytes, 0, kChunk);
  image.Read(buffer.bytes, kChunk);
  usb::Store32(buffer.bytes + usb::kImageLengthOffset, length);
  if (const std::int32_t r = each(0u); r != 0) return r;

  for (std::uint32_t k = 1; k < whole; ++k) {
    image.Read(buffer.bytes, kChunk);
    if (const std::int32_t r = each(kStep * k); r != 0) return r;
  }
  if (rest != 0) {
    if (whole != 0) image.Read(buffer.bytes, rest);
    return each(whole != 0 ? kStep * whole : kStep);
  }
  return 0;
}

template <typename Source>
std::int32_t Send(const DeviceTransport* transport, void* device, Source image,
                  TransferBuffer& buffer, std::uint32_t& failedSector) {
  return ForEachTransfer(image, buffer, [&](std::uint32_t sector) -> std::int32_t {
    if (transport == nullptr) return 0;
    const std::int32_t r = EZub_Dev_Write(transport, device, sector, buffer.bytes);
    if (r != 0) failedSector = sector;
    return r;
  });
}

template <typename Source>
std::int32_t Verify(const DeviceTransport* transport, void* device, Source image,
                    TransferBuffer& sent, TransferBuffer& read, VerifyFailure& failure) {
  failure = VerifyFailure{};
  return ForEachTransfer(image, sent, [&](std::uint32_t sector) -> std::int32_t {
    std::memset(read.bytes, 0, kChunk);
    if (const std::int32_t r = EZub_Dev_Read(transport, device, sector, read.bytes); r != 0) {
      failure = VerifyFailure{sector, r};
      return r;
    }
    if (std::memcmp(sent.bytes, read.bytes, kChunk) == 0) return 0;
    std::uint32_t at = 0;
    while (sent.bytes[at] == read.bytes[at]) ++at;
    failure = VerifyFailure{sector + at / usb::kSectorSize, 0};
    return 1;
  });
}

}  // namespace

std::int32_t SendImageFile(const DeviceTransport* transport, void* device, std::FILE* image,
                           TransferBuffer& buffer, std::uint32_t& failedSector) {
  return Send(transport, device, FileSource{image}, buffer, failedSector);
}

std::int32_t SendImageBytes(const DeviceTransport* transport, void* device,
                            const std::vector<unsigned char>& image, TransferBuffer& buffer,
                            std::uint32_t& failedSector) {
  return Send(transport, device, MemorySource{image.data(), image.size()}, buffer, failedSector);
}

std::int32_t VerifyImageFile(const DeviceTransport* transport, void* device, std::FILE* image,
                             TransferBuffer& sent, TransferBuffer& read, VerifyFailure& failure) {
  return Verify(transport, device, FileSource{image}, sent, read, failure);
}

std::int32_t VerifyImageBytes(const DeviceTransport* transport, void* device,
                              const std::vector<unsigned char>& image, TransferBuffer& sent,
                              TransferBuffer& read, VerifyFailure& failure) {
  return Verify(transport, device, MemorySource{image.data(), image.size()}, sent, read, failure);
}

std::uint32_t StoredImageLength(const TransferBuffer& chunk0) {
  const std::uint32_t stored = usb::Load32(chunk0.bytes + usb::kImageLengthOffset);
  return stored == 0 || stored > kMaxStoredImage ? kMaxStoredImage : stored;
}

int ReadImageFile(const DeviceTransport* transport, void* device, std::FILE* file,
                  TransferBuffer& buffer, ReadFailure& failure) {
  failure = ReadFailure{};
  auto fetch = [&](int code, std::uint32_t chunk, std::uint32_t sector) {
    const std::int32_t r = EZub_Dev_Read(transport, device, sector, buffer.bytes);
    if (r != 0) {
      failure = ReadFailure{code, chunk, sector, r};
      return code;
    }
    return std::fwrite(buffer.bytes, 1, kChunk, file) == kChunk ? 0 : kReadImageNotWritten;
  };

  std::memset(buffer.bytes, 0, kChunk);
  if (const int r = fetch(kReadChunk0Failed, 0, 0); r != 0) return r;
  const std::uint32_t length = StoredImageLength(buffer);
  const std::uint32_t whole = length / kChunk;
  const std::uint32_t rest = length % kChunk;
  for (std::uint32_t k = 1; k < whole; ++k) {
    if (const int r = fetch(kReadChunkFailed, k, kStep * k); r != 0) return r;
  }
  if (rest != 0) {
    const std::uint32_t chunk = whole != 0 ? whole : 1;
    if (const int r = fetch(kReadLastChunkFailed, chunk, kStep * chunk); r != 0) return r;
  }
  return 0;
}

}  // namespace velk
