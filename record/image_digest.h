// The SHA-256 of the image a burn sends, as the burn record keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velk::record {

// An incremental SHA-256 (the platform's) in the record's hexadecimal form.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the digest could not be set up or fed; Final then gives "".
  bool Update(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; "" after a failure.
  // The object is spent afterwards.
  std::string Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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
