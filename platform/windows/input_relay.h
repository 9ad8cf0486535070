// Standard input where WSAPoll can wait on it: a console or a pipe cannot be
// waited on with sockets, so a thread of its own reads standard input and
// sends what it reads into a loopback socket pair (socket_pair.h), and the
// end of the input as the end of that connection.
#pragma once

#include <cstddef>

#include "platform/ready_wait.h"

namespace plat::win {

// Starts the relay on the first call; its socket, or kNoHandle when it
// could not be started.
IoHandle StandardInputRelay();

// Whether input, a descriptor as ReadInput takes it, is the relay's socket.
bool IsStandardInputRelay(int input);

// Reads what the relay passed on: the count read, 0 at the end of standard
// input, kReadAgain when nothing is there yet, -1 (errno set) on failure.
long ReadRelayed(char* buffer, std::size_t size);

}  // namespace plat::win
