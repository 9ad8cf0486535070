#include "wire/sim_entry.h"

#include <cstdio>
#include <random>

#include "platform/files.h"
#include "platform/local_connection.h"

namespace velk::wire {

namespace {

constexpr const char* kLoopbackWord = "loopback ";

// How long a probe waits for a loopback port to answer; the loopback
// interface answers at once, whether anybody listens or not.
constexpr int kProbeMs = 1000;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string NewSecret() {
  std::random_device random;
  std::string secret;
  while (secret.size() < kSecretSize) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(random()));
    secret += text;
  }
  secret.resize(kSecretSize);
  return secret;
}

std::string FormatLoopbackEntry(std::uint16_t port, const std::string& secret) {
  return kLoopbackWord + std::to_string(port) + " " + secret + "\n";
}

bool ParseLoopbackEntry(const std::string& text, std::uint16_t& port, std::string& secret) {
  const std::string word = kLoopbackWord;
  if (text.compare(0, word.size(), word) != 0) return false;
  std::size_t at = word.size();
  unsigned long number = 0;
  const std::size_t digits = at;
  while (at < text.size() && at - digits < 6 && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + static_cast<unsigned long>(text[at++] - '0');
  }
  if (at == digits || number == 0 || number > 65535 || at >= text.size() || text[at] != ' ') {
    return false;
  }
  ++at;
  std::string rest = text.substr(at);
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  if (rest.size() != kSecretSize) return false;
  for (char c : rest) {
    if (!IsHexDigit(c)) return false;
  }
  port = static_cast<std::uint16_t>(number);
  secret = rest;
  return true;
}

bool ReadLoopbackEntry(const std::string& path, std::uint16_t& port, std::string& secret) {
  std::string text;
  return plat::ReadWholeFile(path, text, 256) && ParseLoopbackEntry(text, port, secret);
}

plat::SocketState ProbeEntry(const std::string& path) {
  std::string text;
  // ReadWholeFile takes regular files only: a socket is never opened here.
  if (!plat::ReadWholeFile(path, text, 256)) return plat::ProbeSocket(path);
  std::uint16_t port = 0;
  std::string secret;
  // Any other file under a device's name (notes, say) is no device.
  if (!ParseLoopbackEntry(text, port, secret)) return plat::SocketState::kMissing;
  return plat::LoopbackAccepts(port, kProbeMs) ? plat::SocketState::kAccepting
                                               : plat::SocketState::kRefusing;
}

}  // namespace velk::wire
