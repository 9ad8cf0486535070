// A device's entry in the simulator folder, NAME.sock, in one of two forms:
// the device's own local packet socket, or, for stations that cannot use
// local sockets (the Windows build under wine), a small file naming the
// loopback port the device listens on and the secret a host must send
// first. Any local user can connect to a loopback port; only this user can
// read the folder, so knowing the secret proves that the host is this
// user's. The file is made under the pending name and renamed into place,
// as the socket is (wire/sim_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket_folder.h"

namespace velk::wire {

// Characters of a secret: hexadecimal digits.
inline constexpr std::size_t kSecretSize = 32;

// A fresh secret of kSecretSize hexadecimal digits from the system's
// random source.
std::string NewSecret();

// The file text of a loopback entry: "loopback PORT SECRET\n".
std::string FormatLoopbackEntry(std::uint16_t port, const std::string& secret);

// Reads text as FormatLoopbackEntry writes it (the line end optional);
// false, port and secret untouched, for anything else.
bool ParseLoopbackEntry(const std::string& text, std::uint16_t& port, std::string& secret);

// Reads the loopback entry at path; false when path is no regular file or
// does not hold one.
bool ReadLoopbackEntry(const std::string& path, std::uint16_t& port, std::string& secret);

// Whether anybody serves the entry at path: a socket is probed the way
// plat::ProbeSocket does; a loopback entry is kAccepting when its port
// accepts and kRefusing when not (what a simulator killed outright
// leaves); a file that holds no loopback entry is no device and kMissing.
plat::SocketState ProbeEntry(const std::string& path);

}  // namespace velk::wire
