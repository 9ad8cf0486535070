// SHA-256 through CNG: one algorithm provider for the process, one hash
// object per digest.
#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace plat {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The provider stays open until the process ends; null when CNG refuses.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    }
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  BCRYPT_ALG_HANDLE provider = Provider();
  state_->ok = provider != nullptr &&
               Succeeded(BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

bool Sha256::Update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));  // CNG does not write it
  while (state_->ok && size > 0) {
    const ULONG piece = size > ULONG_MAX / 2 ? ULONG_MAX / 2 : static_cast<ULONG>(size);
    state_->ok = Succeeded(BCryptHashData(state_->hash, bytes, piece, 0));
    bytes += piece;
    size -= piece;
  }
  return state_->ok;
}

bool Sha256::Final(Sha256Digest& digest) {
  Sha256Digest out{};
  const bool ok = state_->ok && Succeeded(BCryptFinishHash(state_->hash, out.data(),
                                                           static_cast<ULONG>(out.size()), 0));
  state_->ok = false;
  if (ok) digest = out;
  return ok;
}

}  // namespace plat
