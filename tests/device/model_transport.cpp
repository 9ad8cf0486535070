/*
 * Adapts the transport table to direct calls on a DeviceModel. Send and Recv cast the caller's
 * handle to the model, run the transfer within the call and pass its Outcome through Result to get
 * the transport code. Open refuses, so a caller points the handle at its own model.
 */
#include "model_transport.h"

namespace velk::test {

namespace {

using sim::DeviceModel;
using sim::Outcome;

std::int32_t Result(Outcome o) {
  switch (o) {
    case Outcome::kOk:
      return 0;
    case Outcome::kStall:
      return ZUB_ERROR_STALL;
    case Outcome::kSilent:
      return ZUB_ERROR_TIMEOUT;
    case Outcome::kGone:
      return ZUB_ERROR_NO_DEVICE;
  }
  return ZUB_ERROR_IO;
}

std::int32_t Open(void**, const char*) { return ZUB_ERROR_UNSUPPORTED; }
// Clears the caller's handle only; the model is not deleted here.
std::int32_t Close(void** handle) {
  *handle = nullptr;
  return 0;
}
std::int32_t Reserved(void**) { return ZUB_ERROR_UNSUPPORTED; }

std::int32_t Send(void** handle, const void* source, std::uint32_t length,
                  std::uint32_t* transferred) {
  auto* model = static_cast<DeviceModel*>(*handle);
  const Outcome o = model->Out(static_cast<const std::uint8_t*>(source), length);
  *transferred = o == Outcome::kOk ? length : 0;
  return Result(o);
}

std::int32_t Recv(void** handle, void* destination, std::uint32_t length,
                  std::uint32_t* transferred) {
  auto* model = static_cast<DeviceModel*>(*handle);
  std::size_t produced = 0;
  const Outcome o = model->In(static_cast<std::uint8_t*>(destination), length, produced);
  *transferred = static_cast<std::uint32_t>(produced);
  // A short answer counts as an error even when the model reports success: 8 bytes produced for a
  // length of 13 give ZUB_ERROR_LENGTH, with *transferred at 8.
  if (o == Outcome::kOk && produced != length) return ZUB_ERROR_LENGTH;
  return Result(o);
}

const DeviceTransport kTable = {Open, Close, Reserved, Send, Recv, nullptr};

}  // namespace

const DeviceTransport* ModelTransport() { return &kTable; }

}  // namespace velk::test
