// Winsock for the platform's connections: started once per process before
// the first socket, and the socket calls' errors as errno numbers.
#pragma once

namespace plat::win {

// Starts Winsock 2.2 the first time it is called; false (errno set) when
// the system refused. Later calls only report the first one's outcome.
bool StartSockets();

// The errno number closest to a Winsock error (WSAGetLastError()).
int ErrnoOfSocketError(int error);

}  // namespace plat::win
