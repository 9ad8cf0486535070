// A transport that plays a script: each Zub_Send and Zub_Recv takes the next
// step, records what the command sent, and answers with the step's result
// and bytes. Tests see every byte that would have reached a device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/transport_interface.h"

namespace velk::test {

struct Step {
  std::int32_t result = 0;          // what the transport returns
  std::vector<std::uint8_t> reply;  // bytes a Zub_Recv delivers (rest stays as is)
};

struct Call {
  bool send = false;
  void* handle = nullptr;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> bytes;  // sent bytes, for Zub_Send
};

// Installs itself as the script of the table it hands out; one at a time.
class ScriptedTransport {
 public:
  explicit ScriptedTransport(std::vector<Step> steps);
  ~ScriptedTransport();
  ScriptedTransport(const ScriptedTransport&) = delete;
  ScriptedTransport& operator=(const ScriptedTransport&) = delete;

  const DeviceTransport* table() const;
  const std::vector<Call>& calls() const { return calls_; }
  bool exhausted() const { return next_ == steps_.size(); }

  static std::int32_t Send(void** handle, const void* source, std::uint32_t length,
                           std::uint32_t* transferred);
  static std::int32_t Recv(void** handle, void* destination, std::uint32_t length,
                           std::uint32_t* transferred);

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<Call> calls_;
};

// Captures debug lines while alive.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace velk::test
