#include "wire/sim_channel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "wire/sim_messages.h"

namespace velk::wire {

namespace {

constexpr std::size_t kMaxMessages = 8;

using Clock = std::chrono::steady_clock;

// Reads exactly n bytes of a stream into into, waiting for them until
// deadline; kFailed (errno ETIMEDOUT) when they do not come in time.
plat::IoStatus ReadExactly(plat::Connection& connection, std::uint8_t* into, std::size_t n,
                           Clock::time_point deadline) {
  // A stream may deliver the bytes in parts: for n = 8, a first read of 3 leaves 5 for the next
  // round. With n = 0 the connection is not touched and the result is kOk.
  while (n != 0) {
    const plat::InPiece piece{into, n};
    std::size_t got = 0;
    bool truncated = false;
    const plat::IoStatus status = connection.Receive(&piece, 1, false, got, truncated);
    if (status == plat::IoStatus::kOk) {
      into += got;
      n -= got;
      continue;
    }
    if (status != plat::IoStatus::kNothing) return status;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The deadline is looked at only when nothing is ready, so bytes that have already arrived are
    // still read after it. Less than a whole millisecond left counts as expired.
    if (left <= 0 || connection.WaitReadable(static_cast<int>(left)) <= 0) {
      errno = ETIMEDOUT;
      return plat::IoStatus::kFailed;
    }
  }
  return plat::IoStatus::kOk;
}

// Reads and drops n bytes of a stream.
plat::IoStatus Skip(plat::Connection& connection, std::size_t n, Clock::time_point deadline) {
  std::uint8_t scrap[4096];
  while (n != 0) {
    // Dropped in pieces of the buffer's size: 10000 bytes go as 4096, 4096 and 1808, all under the
    // same deadline.
    const std::size_t piece = std::min(n, sizeof scrap);
    const plat::IoStatus status = ReadExactly(connection, scrap, piece, deadline);
    if (status != plat::IoStatus::kOk) return status;
    n -= piece;
  }
  return plat::IoStatus::kOk;
}

}  // namespace

plat::IoStatus SendSimMessages(plat::Connection& connection, const SimMessage* messages,
                               std::size_t count) {
  // Checked first, because the arrays below have room for kMaxMessages messages of two pieces
  // each.
  if (count > kMaxMessages) {
    errno = EINVAL;
    return plat::IoStatus::kFailed;
  }
  plat::OutPiece pieces[2 * kMaxMessages];
  std::size_t counts[kMaxMessages];
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    pieces[at++] = {messages[i].header, VELK_SIM_HEADER_SIZE};
    // counts tells Send how many consecutive pieces form each message. Two messages with payloads
    // of 0 and 64 bytes give three pieces and the counts 1 and 2. The header goes out as the
    // caller filled it.
    counts[i] = 1;
    if (messages[i].size != 0) {
      pieces[at++] = {messages[i].payload, messages[i].size};
      counts[i] = 2;
    }
  }
  return connection.Send(pieces, counts, count);
}

// wait applies only to the first bytes of a message; on a stream, restMs limits the time for the
// rest.
plat::IoStatus ReceiveSimMessage(plat::Connection& connection, std::uint8_t* header,
                                 std::uint8_t* payload, std::size_t capacity, bool wait, int restMs,
                                 std::size_t& size, bool& truncated) {
  truncated = false;
  if (connection.packets()) {
    const plat::InPiece pieces[2] = {{header, VELK_SIM_HEADER_SIZE}, {payload, capacity}};
    // A packet connection marks the end of a message itself, so the length in the header is not
    // consulted. With no capacity, only the header piece is offered.
    return connection.Receive(pieces, capacity != 0 ? 2 : 1, wait, size, truncated);
  }
  const plat::InPiece first{header, VELK_SIM_HEADER_SIZE};
  std::size_t got = 0;
  bool ignored = false;
  plat::IoStatus status = connection.Receive(&first, 1, wait, got, ignored);
  if (status != plat::IoStatus::kOk) return status;
  // Started only once the first bytes are in, so time spent waiting for a message to begin does
  // not count against restMs.
  const auto deadline = Clock::now() + std::chrono::milliseconds(restMs);
  status = ReadExactly(connection, header + got, VELK_SIM_HEADER_SIZE - got, deadline);
  if (status != plat::IoStatus::kOk) return status;
  const std::uint32_t length = VelkSimHeaderLength(header);
  std::size_t carried = 0;
  // Only these two kinds have their length read as a payload that follows. An acknowledgement
  // carries none, whatever its length field holds, and any other kind fails with EPROTO.
  if (header[0] == VELK_SIM_OUT || header[0] == VELK_SIM_DATA) {
    carried = length;
  } else if (header[0] != VELK_SIM_ACK) {
    errno = EPROTO;
    return plat::IoStatus::kFailed;
  }
  if (carried > VELK_SIM_MAX_PAYLOAD) {
    errno = EPROTO;
    return plat::IoStatus::kFailed;
  }
  // What does not fit must still be read off the stream, or the next call would take payload bytes
  // for a header. With capacity 64 and a length of 100, 64 bytes are kept, 36 skipped, and
  // truncated is set.
  const std::size_t kept = std::min(carried, capacity);
  status = ReadExactly(connection, payload, kept, deadline);
  if (status == plat::IoStatus::kOk) status = Skip(connection, carried - kept, deadline);
  if (status != plat::IoStatus::kOk) return status;
  // Counts the header and the bytes kept, not those skipped.
  size = VELK_SIM_HEADER_SIZE + kept;
  truncated = kept != carried;
  return plat::IoStatus::kOk;
}

plat::IoStatus SendSecret(plat::Connection& connection, const std::string& secret) {
  const plat::OutPiece piece{secret.data(), secret.size()};
  const std::size_t one = 1;
  return connection.Send(&piece, &one, 1);
}

bool SameSecret(const std::string& got, const std::string& expected) {
  // An empty expected secret matches nothing, not even another empty one.
  if (got.size() != expected.size() || expected.empty()) return false;
  // Every byte is looked at, whatever the first difference: how long the
  // comparison takes tells nothing about the secret.
  unsigned differ = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Equal bytes give 0 and the OR keeps any difference already found: 0x41 against 0x43 leaves
    // 0x02 in differ, and later equal bytes cannot clear it.
    differ |= static_cast<unsigned>(static_cast<std::uint8_t>(got[i]) ^
                                    static_cast<std::uint8_t>(expected[i]));
  }
  return differ == 0;
}

}  // namespace velk::wire
