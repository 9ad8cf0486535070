// Two connected loopback sockets, for a thread or a handler that has
// something for a loop that waits on sockets (WaitForReady): what it sends
// on one end makes the other readable.
#pragma once

#include <cstdint>

namespace plat::win {

// Connects reader and writer (SOCKET values) over 127.0.0.1. Neither is
// inherited by programs this one starts; a receive on reader never waits
// (WSAEWOULDBLOCK when nothing is there), a send on writer waits unless
// writerWaits is false. False, errno set and nothing left open, when the
// system refused.
bool MakeSocketPair(std::uintptr_t& reader, std::uintptr_t& writer, bool writerWaits);

}  // namespace plat::win
