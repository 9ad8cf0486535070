// eZub: the device transport component. It fills the DeviceTransport table
// and dispatches on the kind of the device path.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "components/eZub/link.h"
#include "device/plugin_manager.h"
#include "device/transport_interface.h"

namespace ezub {

int TransferTimeoutMs() {
  const char* text = std::getenv("VELKSN_TRANSFER_TIMEOUT_MS");
  if (text != nullptr) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && v >= 1 && v <= 600000) return static_cast<int>(v);
  }
  return 5000;
}

std::int32_t Fail(std::int32_t code, int errnoValue) {
  errno = errnoValue;
  return code;
}

namespace {

bool HasPrefix(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::int32_t Zub_Open(void** handle, const char* path) {
  if (handle == nullptr) return Fail(ZUB_ERROR_INVALID, EINVAL);
  *handle = nullptr;
  if (path == nullptr) return Fail(ZUB_ERROR_PATH, EINVAL);
  std::int32_t result = ZUB_ERROR_PATH;
  std::unique_ptr<Link> link;
  if (HasPrefix(path, ZUB_PATH_SIM)) {
    link = OpenSimLink(path + std::strlen(ZUB_PATH_SIM), result);
  } else if (HasPrefix(path, ZUB_PATH_USB)) {
    link = OpenUsbLink(path + std::strlen(ZUB_PATH_USB), result);
  } else {
    return Fail(ZUB_ERROR_PATH, EINVAL);
  }
  if (!link) return result;
  *handle = link.release();
  return ZUB_OK;
}

std::int32_t Zub_Close(void** handle) {
  if (handle == nullptr) return Fail(ZUB_ERROR_INVALID, EINVAL);
  delete static_cast<Link*>(*handle);
  *handle = nullptr;
  return ZUB_OK;
}

std::int32_t Zub_Reserved(void**) { return Fail(ZUB_ERROR_UNSUPPORTED, ENOTSUP); }

std::int32_t Zub_Send(void** handle, const void* source, std::uint32_t length,
                      std::uint32_t* transferred) {
  if (transferred != nullptr) *transferred = 0;
  if (handle == nullptr || *handle == nullptr || (source == nullptr && length != 0)) {
    return Fail(ZUB_ERROR_INVALID, EINVAL);
  }
  std::uint32_t moved = 0;
  const std::int32_t result =
      static_cast<Link*>(*handle)->Send(static_cast<const std::uint8_t*>(source), length, moved);
  if (transferred != nullptr) *transferred = moved;
  return result;
}

std::int32_t Zub_Recv(void** handle, void* destination, std::uint32_t length,
                      std::uint32_t* transferred) {
  if (transferred != nullptr) *transferred = 0;
  if (handle == nullptr || *handle == nullptr || (destination == nullptr && length != 0)) {
    return Fail(ZUB_ERROR_INVALID, EINVAL);
  }
  std::uint32_t moved = 0;
  const std::int32_t result =
      static_cast<Link*>(*handle)->Recv(static_cast<std::uint8_t*>(destination), length, moved);
  if (transferred != nullptr) *transferred = moved;
  return result;
}

const DeviceTransport kTransport = {Zub_Open, Zub_Close, Zub_Reserved, Zub_Send, Zub_Recv};

}  // namespace
}  // namespace ezub

extern "C" __attribute__((visibility("default"))) const void* VelkPluginInterface(
    const char* identifier) {
  if (identifier == nullptr) return nullptr;
  return strncasecmp(identifier, VELK_ID_EZUB, VELK_PLUGIN_ID_LENGTH) == 0 ? &ezub::kTransport
                                                                          : nullptr;
}
