// SHA-256 through the system's own cryptography: OpenSSL's libcrypto on
// Linux, CNG (bcrypt) on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental SHA-256 digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Feeds size bytes. False when the digest could not be set up or fed;
  // the object is then spent.
  bool Update(const void* data, std::size_t size);
  // Ends the digest into digest. False after any failure (digest is then
  // untouched); the object is spent afterwards either way.
  bool Final(Sha256Digest& digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// digest as 64 lower-case hexadecimal digits, the form the burn record
// and sha256sum give.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace plat
