#include "record/image_digest.h"

#include <vector>

#include "platform/file_reader.h"
#include "platform/sha256.h"

namespace velk::record {

struct Sha256::State {
  plat::Sha256 digest;
  bool ok = true;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

bool Sha256::Update(const void* data, std::size_t size) {
  if (state_->ok && size > 0) state_->ok = state_->digest.Update(data, size);
  return state_->ok;
}

std::string Sha256::Final() {
  plat::Sha256Digest digest{};
  const bool ok = state_->ok && state_->digest.Final(digest);
  state_->ok = false;
  if (!ok) return "";
  std::string hex;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const std::uint8_t byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

bool SentImageSha256(const unsigned char* image, std::size_t size, std::string& hex) {
  constexpr std::size_t kLengthOffset = 1024;  // bytes 1024..1027 of the first transfer
  hex.clear();
  // The first transfer carries the low 32 bits of the length.
  const auto length = static_cast<std::uint32_t>(size);
  const unsigned char stamp[4] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  const std::size_t head = size < kLengthOffset ? size : kLengthOffset;
  const std::size_t stamped = size - head < 4 ? size - head : 4;
  Sha256 sha;
  if (!sha.Update(image, head) || !sha.Update(stamp, stamped) ||
      !sha.Update(image + head + stamped, size - head - stamped)) {
    return false;
  }
  hex = sha.Final();
  return !hex.empty();
}

bool SentImageSha256(const std::string& path, std::string& hex) {
  hex.clear();
  std::vector<unsigned char> image;
  if (!plat::ReadFileSkippingHoles(path, image)) return false;
  return SentImageSha256(image.data(), image.size(), hex);
}

}  // namespace velk::record
