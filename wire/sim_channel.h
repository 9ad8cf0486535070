// The simulator link's messages (wire/sim_messages.h) over a connection of
// either form: on a packet socket each message is one packet; on a
// loopback stream a message is its header followed by its payload, whose
// size the header's kind and length give ('A' carries none), and the host
// first proves itself with the device's secret (wire/sim_entry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/local_connection.h"

namespace velk::wire {

// One message: its VELK_SIM_HEADER_SIZE-byte header and size payload bytes.
struct SimMessage {
  const std::uint8_t* header;
  const std::uint8_t* payload;
  std::size_t size;
};

// Sends count messages (at most 8) in one go. The connection's own result.
plat::IoStatus SendSimMessages(plat::Connection& connection, const SimMessage* messages,
                               std::size_t count);

// Receives the next message: its header into header, its payload into
// payload (room for capacity bytes; what does not fit is dropped and
// truncated set). size is the count received, header included. wait tells
// whether to wait (up to the connection's wait limit) for a message to
// begin; kNothing when none began. On a stream, once a message has begun
// the rest is waited for up to restMs; when it does not come, or the
// header has a kind that carries no known length or a payload above
// VELK_SIM_MAX_PAYLOAD, the stream is out of step: kFailed with errno
// ETIMEDOUT or EPROTO, and the connection is good for nothing more.
plat::IoStatus ReceiveSimMessage(plat::Connection& connection, std::uint8_t* header,
                                 std::uint8_t* payload, std::size_t capacity, bool wait, int restMs,
                                 std::size_t& size, bool& truncated);

// The host's first bytes on a loopback stream: the device's secret.
plat::IoStatus SendSecret(plat::Connection& connection, const std::string& secret);

// Whether got is the expected secret, compared in a time that does not
// depend on where they differ.
bool SameSecret(const std::string& got, const std::string& expected);

}  // namespace velk::wire
