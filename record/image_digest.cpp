/*
 * Computes the SHA-256 of an image with its own length written over four of its bytes. The path
 * overload reads the file into memory and passes it to the other, which hashes three pieces in
 * order without changing the caller's buffer.
 */
#include "record/image_digest.h"

#include <cstdint>
#include <vector>

#include "platform/file_reader.h"
#include "platform/sha256.h"

namespace velk::record {

bool SentImageSha256(const unsigned char* image, std::size_t size, std::string& hex) {
  constexpr std::size_t kLengthOffset = 1024;  // bytes 1024..1027 of the first transfer
  hex.clear();
  // The first transfer carries the low 32 bits of the length.
  const auto length = static_cast<std::uint32_t>(size);
  const unsigned char stamp[4] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  const std::size_t head = size < kLengthOffset ? size : kLengthOffset;
  // Only as much of the stamp is hashed as the image has room for, so the digest covers exactly
  // size bytes: 1026 bytes give head 1024 and stamped 2, and 1000 bytes give 1000 and 0.
  const std::size_t stamped = size - head < 4 ? size - head : 4;
  plat::Sha256 sha;
  plat::Sha256Digest digest{};
  if (!sha.Update(image, head) || !sha.Update(stamp, stamped) ||
      !sha.Update(image + head + stamped, size - head - stamped) || !sha.Final(digest)) {
    return false;
  }
  hex = plat::DigestHex(digest);
  return true;
}

bool SentImageSha256(const std::string& path, std::string& hex) {
  hex.clear();
  std::vector<unsigned char> image;
  if (!plat::ReadFileSkippingHoles(path, image)) return false;
  return SentImageSha256(image.data(), image.size(), hex);
}

}  // namespace velk::record
