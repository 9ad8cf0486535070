// Waiting for a socket another library opened (a database connection, say)
// to have something to read, with a bound.
#pragma once

namespace velk::plat {

// 1 when socket has something to read (or was closed), 0 when timeoutMs
// passed first, -1 on failure (an interrupted wait is one: wait again).
int WaitReadable(int socket, int timeoutMs);

}  // namespace velk::plat
