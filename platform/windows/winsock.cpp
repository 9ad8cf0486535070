/*
 * Starts Winsock on first use, once for the process, and maps its error codes to errno numbers.
 */
#include "platform/windows/winsock.h"

#include <winsock2.h>

#include <cerrno>

namespace plat::win {

bool StartSockets() {
  // Never cleaned up: the sockets live as long as the process, and the
  // system lets them go with it.
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // The first result is kept: a failed start is not tried again, and each later call sets errno
  // anew from the same code. WSAStartup returns its error directly, so WSAGetLastError is not
  // asked.
  if (started != 0) errno = ErrnoOfSocketError(started);
  return started == 0;
}

int ErrnoOfSocketError(int error) {
  switch (error) {
    case WSAEWOULDBLOCK:
      return EWOULDBLOCK;
    case WSAEINPROGRESS:
      return EINPROGRESS;
    case WSAEINTR:
      return EINTR;
    case WSAETIMEDOUT:
      return ETIMEDOUT;
    case WSAECONNREFUSED:
      return ECONNREFUSED;
    case WSAECONNRESET:
      return ECONNRESET;
    case WSAECONNABORTED:
      return ECONNABORTED;
    case WSAENOTCONN:
      return ENOTCONN;
    case WSAESHUTDOWN:
      return EPIPE;
    case WSAEACCES:
      return EACCES;
    case WSAEADDRINUSE:
      return EADDRINUSE;
    case WSAEMSGSIZE:
      return EMSGSIZE;
    case WSAENOBUFS:
      return ENOBUFS;
    case WSAEMFILE:
      return EMFILE;
    case WSAEINVAL:
      return EINVAL;
    case WSAENOTSOCK:
      return ENOTSOCK;
    case WSAEAFNOSUPPORT:
      return EAFNOSUPPORT;
    // WSAStartup's own codes, such as WSASYSNOTREADY, end up here and read as EIO.
    default:
      return EIO;
  }
}

}  // namespace plat::win
