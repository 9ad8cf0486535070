#include "workflow/gang_link.h"

#include "wire/usb_protocol.h"

namespace velk {

namespace {

thread_local const GangLinkContext* t_context = nullptr;

// The handle the counting table gives out: the inner transport's handle
// and the context of the thread that opened it.
struct CountedDevice {
  const GangLinkContext* context;
  void* device;
};

CountedDevice* Counted(void** handle) {
  return handle != nullptr ? static_cast<CountedDevice*>(*handle) : nullptr;
}

int32_t Open(void** handle, const char* path) {
  const GangLinkContext* context = t_context;
  if (handle == nullptr || context == nullptr || context->inner == nullptr) {
    return ZUB_ERROR_INVALID;
  }
  void* device = nullptr;
  const int32_t r = context->inner->Zub_Open(&device, path);
  *handle = r == 0 && device != nullptr ? new CountedDevice{context, device} : nullptr;
  return r;
}

int32_t Close(void** handle) {
  CountedDevice* c = Counted(handle);
  if (c == nullptr) return ZUB_ERROR_INVALID;
  const int32_t r = c->context->inner->Zub_Close(&c->device);
  delete c;
  *handle = nullptr;
  return r;
}

int32_t Reserved(void** handle) {
  CountedDevice* c = Counted(handle);
  if (c == nullptr) return ZUB_ERROR_INVALID;
  return c->context->inner->Zub_Reserved(&c->device);
}

int32_t Send(void** handle, const void* source, uint32_t length, uint32_t* transferred) {
  CountedDevice* c = Counted(handle);
  if (c == nullptr) return ZUB_ERROR_INVALID;
  const int32_t r = c->context->inner->Zub_Send(&c->device, source, length, transferred);
  if (r == 0 && length == usb::kTransferSize && c->context->counted) c->context->counted(false);
  return r;
}

int32_t Recv(void** handle, void* destination, uint32_t length, uint32_t* transferred) {
  CountedDevice* c = Counted(handle);
  if (c == nullptr) return ZUB_ERROR_INVALID;
  const int32_t r = c->context->inner->Zub_Recv(&c->device, destination, length, transferred);
  if (r == 0 && length == usb::kTransferSize && c->context->counted) c->context->counted(true);
  return r;
}

int32_t DescribeOpen(const char* path, char* text, uint32_t size) {
  const GangLinkContext* context = t_context;
  if (context == nullptr || context->inner == nullptr ||
      context->inner->Zub_DescribeOpen == nullptr) {
    return ZUB_ERROR_INVALID;
  }
  return context->inner->Zub_DescribeOpen(path, text, size);
}

constexpr DeviceTransport kTable = {Open, Close, Reserved, Send, Recv, DescribeOpen};

}  // namespace

void UseGangLink(const GangLinkContext* context) { t_context = context; }

const DeviceTransport* GangLinkTransport() { return &kTable; }

}  // namespace velk
