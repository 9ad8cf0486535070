#include "tests/workflow/recording_transport.h"

namespace velk::test {

const DeviceTransport* Recorder::Table() {
  static const DeviceTransport table = {Open, Close, Reserved, Send, Recv, nullptr};
  return &table;
}

std::vector<Exchange> Recorder::Of(usb::SubCommand command) const {
  std::vector<Exchange> out;
  for (const Exchange& e : exchanges) {
    if (e.command == command) out.push_back(e);
  }
  return out;
}

std::vector<std::uint32_t> Recorder::Sectors(usb::SubCommand command) const {
  std::vector<std::uint32_t> out;
  for (const Exchange& e : exchanges) {
    if (e.command == command) out.push_back(e.sector);
  }
  return out;
}

std::int32_t Recorder::Open(void**, const char*) { return ZUB_ERROR_UNSUPPORTED; }
std::int32_t Recorder::Reserved(void**) { return ZUB_ERROR_UNSUPPORTED; }

std::int32_t Recorder::Close(void** handle) {
  auto* r = static_cast<Recorder*>(*handle);
  *handle = nullptr;
  if (r == nullptr) return ZUB_ERROR_INVALID;
  // Set whatever the inner close returns.
  r->closed = true;
  return r->inner_->Zub_Close(&r->innerHandle_);
}

std::int32_t Recorder::Send(void** handle, const void* source, std::uint32_t length,
                            std::uint32_t* done) {
  auto* r = static_cast<Recorder*>(*handle);
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  usb::DecodedCommand command;
  // Data is matched before decoding is tried, so payload bytes that resemble a command are not
  // logged as one. The emptiness check covers a log cleared between a write command and its data.
  if (r->writeDataNext_ && length == usb::kTransferSize && !r->exchanges.empty()) {
    r->exchanges.back().data.assign(bytes, bytes + length);
    r->writeDataNext_ = false;
  } else if (usb::DecodeCommandBlock(bytes, length, command)) {
    r->exchanges.push_back({command.command, command.startSector, {}});
    r->writeDataNext_ = command.command == usb::SubCommand::kWrite;
  }
  return r->inner_->Zub_Send(&r->innerHandle_, source, length, done);
}

std::int32_t Recorder::Recv(void** handle, void* destination, std::uint32_t length,
                            std::uint32_t* done) {
  auto* r = static_cast<Recorder*>(*handle);
  return r->inner_->Zub_Recv(&r->innerHandle_, destination, length, done);
}

}  // namespace velk::test
