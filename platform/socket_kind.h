// What kind of connection a socket another library opened is (a database
// connection, say), asked by the socket's number.
#pragma once

#include <cstdint>

namespace velk::plat {

// True when socket is a connection within this machine (a Unix-domain
// socket); false for a network connection, and when the socket cannot be
// asked (an invalid number, say).
bool IsLocalSocket(std::intptr_t socket);

}  // namespace velk::plat
