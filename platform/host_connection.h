// A byte stream to a host on the network (a label printer's raw port),
// reached by name or address. Built on Linux only for now: the Windows
// build has no labels yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/local_connection.h"

namespace plat {

// Connects to host:port, trying each address the name resolves to, each
// connect waiting at most timeoutMs; the connection's wait limit is then
// timeoutMs too. Null with problem set on failure. Name resolution is the
// system resolver's, bounded by its own time limits.
std::unique_ptr<Connection> ConnectToHost(const std::string& host, std::uint16_t port,
                                          int timeoutMs, std::string& problem);

}  // namespace plat
