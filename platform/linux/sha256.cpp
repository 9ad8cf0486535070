/*
 * Computes a SHA-256 digest piece by piece through OpenSSL's EVP interface. One flag, set at
 * construction, carries a failure through later Update calls to Final, so a caller may check only
 * the last result.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <cstring>

namespace plat {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->ok =
      state_->context != nullptr && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

bool Sha256::Update(const void* data, std::size_t size) {
  if (state_->ok && size > 0) state_->ok = EVP_DigestUpdate(state_->context, data, size) == 1;
  return state_->ok;
}

bool Sha256::Final(Sha256Digest& digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = state_->ok && EVP_DigestFinal_ex(state_->context, out, &length) == 1 &&
                  length == digest.size();
  // Cleared whether or not the digest came out, so a further Update or Final returns false.
  state_->ok = false;
  if (ok) std::memcpy(digest.data(), out, digest.size());
  return ok;
}

}  // namespace plat
