/*
 * Plays a fixed list of steps as a transport and records the calls made to it. Send and Recv share
 * one position in the list, so steps must be in the order the code under test transfers. The
 * table's functions receive no script object and find it through g_current, so a ScriptedTransport
 * must be alive while they are used. TraceCapture separately collects debug lines.
 */
#include "scripted_transport.h"

#include <cstring>
#include <algorithm>

#include "platform/debug_out.h"

namespace velk::test {

namespace {
ScriptedTransport* g_current = nullptr;

std::int32_t OpenNone(void**, const char*) { return ZUB_ERROR_UNSUPPORTED; }
std::int32_t CloseNone(void** handle) {
  *handle = nullptr;
  return 0;
}
std::int32_t Reserved(void**) { return ZUB_ERROR_UNSUPPORTED; }

const DeviceTransport kTable = {
    OpenNone, CloseNone, Reserved, ScriptedTransport::Send, ScriptedTransport::Recv, nullptr};
}  // namespace

ScriptedTransport::ScriptedTransport(std::vector<Step> steps) : steps_(std::move(steps)) {
  g_current = this;
}

ScriptedTransport::~ScriptedTransport() { g_current = nullptr; }

const DeviceTransport* ScriptedTransport::table() const { return &kTable; }

std::int32_t ScriptedTransport::Send(void** handle, const void* source, std::uint32_t length,
                                     std::uint32_t* transferred) {
  ScriptedTransport& self = *g_current;
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  // Recorded before the step is looked up, so a call past the end of the script is still logged.
  self.calls_.push_back(
      Call{true, *handle, length, std::vector<std::uint8_t>(bytes, bytes + length)});
  if (self.next_ >= self.steps_.size()) return ZUB_ERROR_IO;
  const Step& step = self.steps_[self.next_++];
  *transferred = step.result == 0 ? length : 0;
  return step.result;
}

std::int32_t ScriptedTransport::Recv(void** handle, void* destination, std::uint32_t length,
                                     std::uint32_t* transferred) {
  ScriptedTransport& self = *g_current;
  self.calls_.push_back(Call{false, *handle, length, {}});
  if (self.next_ >= self.steps_.size()) return ZUB_ERROR_IO;
  const Step& step = self.steps_[self.next_++];
  // Data and count are delivered whatever the step's result: a 4-byte reply to a length of 13
  // reports 4.
  const std::size_t n = std::min<std::size_t>(step.reply.size(), length);
  if (n != 0) std::memcpy(destination, step.reply.data(), n);
  *transferred = static_cast<std::uint32_t>(n);
  return step.result;
}

TraceCapture::TraceCapture() {
  plat::SetDebugSink([this](std::string_view line) { lines_.emplace_back(line); });
}

// The sink holds this object's address, so it must be replaced before the object goes.
TraceCapture::~TraceCapture() { plat::SetDebugSink({}); }

}  // namespace velk::test
