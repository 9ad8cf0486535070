// The image's layout on the device: 65536-byte transfers, transfer k at
// start sector 128·k, and the image's length (unsigned 32-bit, little
// endian) in bytes 1024 to 1027 of transfer 0. The burn sends an image file
// in that layout and the read-back fetches it into one, both through a
// single 65536-byte buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "device/transport_interface.h"
#include "wire/usb_protocol.h"

namespace velk {

// The one buffer a burn or a read-back moves its transfers through.
struct TransferBuffer {
  unsigned char bytes[usb::kTransferSize];
};

// The read-back never fetches more than this from a device: 16 transfers.
inline constexpr std::uint32_t kMaxStoredImage = 1024u * 1024u;

// Sends the image file (open for reading, at its start) to the device.
// Transfer 0 is always sent, also for an empty file; a final partial
// transfer is still 65536 bytes long, its tail left over from the previous
// transfer (for an image shorter than one transfer, transfer 0 is sent
// again at sector 128). Without a transport the file is read and nothing is
// sent. Returns 0, or the result of the first write that failed, which ends
// the transfer; failedSector then names its start sector.
std::int32_t SendImageFile(const DeviceTransport* transport, void* device, std::FILE* image,
                           TransferBuffer& buffer, std::uint32_t& failedSector);
// The same for an image already in memory (the file's bytes).
std::int32_t SendImageBytes(const DeviceTransport* transport, void* device,
                            const std::vector<unsigned char>& image, TransferBuffer& buffer,
                            std::uint32_t& failedSector);

// Where a verification stopped, when it did.
struct VerifyFailure {
  std::uint32_t sector = 0;  // the first sector that differs, or the start
                             // sector of the transfer that could not be read
  std::int32_t result = 0;   // the read command's result; 0 for a difference
};

// Reads back from the device every transfer SendImageFile sent of the image
// file (open for reading; read again from its start, one transfer at a
// time) at the same start sectors, and compares each with what was sent:
// the length in transfer 0 and the leftover tail of a final partial
// transfer included. sent and read are the two buffers it works in.
// Returns 0 when the device holds every byte sent; otherwise the read
// command's non-zero result, or 1 for a difference, with failure filled
// in. Stops at the first failure. The transport must not be null.
std::int32_t VerifyImageFile(const DeviceTransport* transport, void* device, std::FILE* image,
                             TransferBuffer& sent, TransferBuffer& read, VerifyFailure& failure);
// The same for an image already in memory, as SendImageBytes sent it.
std::int32_t VerifyImageBytes(const DeviceTransport* transport, void* device,
                              const std::vector<unsigned char>& image, TransferBuffer& sent,
                              TransferBuffer& read, VerifyFailure& failure);

// The image length the read-back goes by, from transfer 0: the stored
// length, or kMaxStoredImage when that is 0 or larger.
std::uint32_t StoredImageLength(const TransferBuffer& chunk0);

// Where the read-back stopped, when it did.
struct ReadFailure {
  int code = 0;  // 0, or one of the codes of ReadImageFile below
  std::uint32_t chunk = 0;
  std::uint32_t sector = 0;
  std::int32_t result = 0;  // what the read command returned
};

// Result codes of ReadImageFile.
inline constexpr int kReadChunk0Failed = 1705;
inline constexpr int kReadChunkFailed = 1740;
inline constexpr int kReadLastChunkFailed = 1750;
inline constexpr int kReadImageNotWritten = 1696;

// Reads the stored image from the device into file (open for writing, at
// its start), whole 65536-byte chunks only: the chunks the length in chunk
// 0 asks for (see StoredImageLength), the last partial one read whole.
// Returns 0, 1705 (chunk 0), 1740 (a later whole chunk), 1750 (the final
// partial chunk) with failure filled in, or 1696 when the file cannot be
// written. The transport must not be null.
int ReadImageFile(const DeviceTransport* transport, void* device, std::FILE* file,
                  TransferBuffer& buffer, ReadFailure& failure);

}  // namespace velk
