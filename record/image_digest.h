// The SHA-256 of the image a burn sends, as the burn record keeps it.
#pragma once

#include <cstddef>
#include <string>

namespace velk::record {

// The SHA-256 of the image file at path as the device holds it after the
// burn: the file's bytes, with the image length (unsigned 32-bit
// little-endian) at offsets 1024 to 1027 as the first transfer carries it
// (where the file reaches that far). This is what a read-back of the same
// device gives. Returns true with hex set; false (hex empty) when the file
// cannot be read.
bool SentImageSha256(const std::string& path, std::string& hex);

// The same digest over an image already in memory (the file's bytes, size
// of them). Returns true with hex set; false (hex empty) when the digest
// cannot be computed.
bool SentImageSha256(const unsigned char* image, std::size_t size, std::string& hex);

}  // namespace velk::record
