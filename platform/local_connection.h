// Connections between two programs of this user on this machine, in two
// forms: a local packet socket at a path in a folder (each send is one
// message, each receive takes one) and a byte stream over the loopback
// network interface (127.0.0.1), for systems or emulators that have no
// local sockets. Only the caller's own framing tells messages apart on a
// stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ready_wait.h"

namespace plat {

struct OutPiece {
  const void* data;
  std::size_t size;
};

struct InPiece {
  void* data;
  std::size_t size;
};

enum class IoStatus {
  kOk,
  kNothing,  // nothing waiting (when not waiting), or the wait limit passed
  kClosed,   // the other end closed or reset the connection
  kFailed,   // anything else (errno set)
};

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // True for a packet connection, false for a byte stream.
  bool packets() const { return packets_; }
  IoHandle handle() const { return handle_; }

  // Sends messages, message i made of counts[i] pieces taken in turn from
  // pieces. On a packet connection each is one message, and they leave in
  // one call where the system has one; on a stream their bytes follow each
  // other. kOk once everything left; kNothing when the connection took no
  // more within its wait limit (a stream may then have sent part of it).
  IoStatus Send(const OutPiece* pieces, const std::size_t* counts, std::size_t messages);

  // Receives into pieces, filled in turn; size is the count received. A
  // packet connection takes one message, and truncated tells that it did
  // not fit (the rest is lost). A stream takes what has arrived, up to the
  // pieces' room, and truncated stays false. With wait
  // false it never waits (kNothing when nothing is there); with wait true
  // it waits up to the wait limit. kClosed at the end of the connection.
  IoStatus Receive(const InPiece* pieces, std::size_t count, bool wait, std::size_t& size,
                   bool& truncated);

  // 1 when something can be read (or the connection ended) within
  // timeoutMs, 0 when not, -1 on failure.
  int WaitReadable(int timeoutMs) const;

  // From now on a send waits until there is room, and a receive asked to
  // wait waits, at most timeoutMs each time. Without it neither waits. False
  // with errno set when the system refused.
  bool SetWaitLimit(int timeoutMs);

  // True when the other end has hung up; never waits.
  bool HungUp() const;

 private:
  friend class Listener;
  friend std::unique_ptr<Connection> MakeConnection(IoHandle handle, bool packets);
  Connection(IoHandle handle, bool packets) : handle_(handle), packets_(packets) {}

  IoHandle handle_;
  bool packets_;
  int waitLimitMs_ = 0;  // 0: nothing waits
};

class Listener {
 public:
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens for packet connections at path, only for this user (mode
  // 0600). The socket is made ready under readyPath and then renamed to
  // path in one step, so whoever sees path can connect at once and a dead
  // socket at path is replaced without ever being missing. Null with
  // problem set (and errno) on failure; nothing is left at readyPath then.
  static std::unique_ptr<Listener> AtPath(const std::string& readyPath, const std::string& path,
                                          std::string& problem);
  // Listens for stream connections on the loopback interface, at a port
  // the system picks (port()). Null with problem set on failure.
  static std::unique_ptr<Listener> OnLoopback(std::string& problem);

  IoHandle handle() const { return handle_; }
  // The loopback port; 0 for a listener at a path.
  std::uint16_t port() const { return port_; }

  // The next waiting connection, which never waits on its own (see
  // Connection::SetWaitLimit); null when none waits.
  std::unique_ptr<Connection> Accept();

 private:
  Listener(IoHandle handle, bool packets, std::uint16_t port)
      : handle_(handle), packets_(packets), port_(port) {}

  IoHandle handle_;
  bool packets_;
  std::uint16_t port_;
};

// Whether the system offers local packet sockets (Listener::AtPath,
// ConnectToPath); where it does not, only the loopback forms work.
bool HasLocalPacketSockets();

// Why a connection could not be made.
enum class ConnectRefusal {
  kNone,
  kPath,     // the path is empty or too long for a socket address
  kMissing,  // nothing listens there (no socket, it refuses, any other failure to connect)
  kDenied,   // no permission, or the listener is another user's
  kBusy,     // the listener's queue is full
  kFailed,   // no connection could even be made ready
};

// Connects to the packet socket at path without waiting, and makes sure
// the program listening there runs as this user (or as the administrator).
// Null with refusal set (and errno) on failure.
std::unique_ptr<Connection> ConnectToPath(const std::string& path, ConnectRefusal& refusal);

// Connects to the loopback port, waiting at most timeoutMs. Which user
// listens there cannot be told: the caller proves itself to the listener
// and trusts what it reads from a folder of its own. Null with refusal set
// (and errno) on failure.
std::unique_ptr<Connection> ConnectToLoopback(std::uint16_t port, int timeoutMs,
                                              ConnectRefusal& refusal);

// Whether anybody accepts on the loopback port: a connection attempt,
// closed at once, that waits at most timeoutMs.
bool LoopbackAccepts(std::uint16_t port, int timeoutMs);

}  // namespace plat
