// eZub: the device transport component. It fills the DeviceTransport table
// and dispatches on the kind of the device path.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "components/eZub/link.h"
#include "device/plugin_manager.h"
#include "device/transport_interface.h"
#include "platform/codepage.h"
#include "platform/library_export.h"

namespace ezub {

namespace {

bool HasPrefix(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// What a handle points at. Opening a device that is already open in this
// process shares its link, as opening the same device interface twice does
// elsewhere: the station greets the device on a second handle and then
// closes the first, and the device must survive that.
struct Handle {
  std::shared_ptr<Link> link;
};

std::mutex g_openMutex;
std::map<std::string, std::weak_ptr<Link>> g_open;  // by device path

std::shared_ptr<Link> OpenLink(const char* path, std::int32_t& result,
                               std::string* steps = nullptr) {
  std::lock_guard<std::mutex> lock(g_openMutex);
  auto it = g_open.find(path);
  if (it != g_open.end()) {
    std::shared_ptr<Link> shared = it->second.lock();
    if (shared && !shared->gone()) {
      result = ZUB_OK;
      return shared;
    }
    g_open.erase(it);
  }
  std::unique_ptr<Link> link;
  if (HasPrefix(path, ZUB_PATH_SIM)) {
    link = OpenSimLink(path + std::strlen(ZUB_PATH_SIM), result);
  } else if (HasPrefix(path, ZUB_PATH_USB)) {
    link = OpenUsbLink(path + std::strlen(ZUB_PATH_USB), result, steps);
  } else {
    result = Fail(ZUB_ERROR_PATH, EINVAL);
  }
  if (!link) return nullptr;
  std::shared_ptr<Link> opened(std::move(link));
  g_open[path] = opened;
  return opened;
}

Link* LinkOf(void** handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  return static_cast<Handle*>(*handle)->link.get();
}

std::int32_t Zub_Open(void** handle, const char* path) {
  if (handle == nullptr) return Fail(ZUB_ERROR_INVALID, EINVAL);
  *handle = nullptr;
  if (path == nullptr) return Fail(ZUB_ERROR_PATH, EINVAL);
  // Nothing may leave this table but a result code.
  try {
    std::int32_t result = ZUB_ERROR_PATH;
    std::shared_ptr<Link> link = OpenLink(path, result);
    if (!link) return result;
    *handle = new Handle{std::move(link)};
    return ZUB_OK;
  } catch (const std::exception&) {
    return Fail(ZUB_ERROR_IO, ENOMEM);
  }
}

std::int32_t Zub_Close(void** handle) {
  if (handle == nullptr) return Fail(ZUB_ERROR_INVALID, EINVAL);
  Handle* h = static_cast<Handle*>(*handle);
  *handle = nullptr;
  if (h != nullptr) {
    // The link closes with its last handle, under the lock so that an open
    // of the same path never meets a link that is half gone.
    std::lock_guard<std::mutex> lock(g_openMutex);
    delete h;
  }
  return ZUB_OK;
}

std::int32_t Zub_Reserved(void**) { return Fail(ZUB_ERROR_UNSUPPORTED, ENOTSUP); }

std::int32_t Zub_Send(void** handle, const void* source, std::uint32_t length,
                      std::uint32_t* transferred) {
  if (transferred != nullptr) *transferred = 0;
  Link* link = LinkOf(handle);
  if (link == nullptr || (source == nullptr && length != 0)) return Fail(ZUB_ERROR_INVALID, EINVAL);
  std::uint32_t moved = 0;
  const std::int32_t result = link->Send(static_cast<const std::uint8_t*>(source), length, moved);
  if (result == ZUB_ERROR_NO_DEVICE) link->MarkGone();
  if (transferred != nullptr) *transferred = moved;
  return result;
}

std::int32_t Zub_Recv(void** handle, void* destination, std::uint32_t length,
                      std::uint32_t* transferred) {
  if (transferred != nullptr) *transferred = 0;
  Link* link = LinkOf(handle);
  if (link == nullptr || (destination == nullptr && length != 0)) {
    return Fail(ZUB_ERROR_INVALID, EINVAL);
  }
  std::uint32_t moved = 0;
  const std::int32_t result = link->Recv(static_cast<std::uint8_t*>(destination), length, moved);
  if (result == ZUB_ERROR_NO_DEVICE) link->MarkGone();
  if (transferred != nullptr) *transferred = moved;
  return result;
}

std::int32_t Zub_DescribeOpen(const char* path, char* text, std::uint32_t size) {
  if (path == nullptr || text == nullptr || size == 0) return Fail(ZUB_ERROR_INVALID, EINVAL);
  text[0] = '\0';
  std::string steps;
  std::int32_t result = ZUB_ERROR_PATH;
  try {
    // The link goes with its last holder, at once.
    const bool opened = OpenLink(path, result, &steps) != nullptr;
    if (steps.empty()) {
      steps = opened ? "open: ok\n" : "open: failed, result " + std::to_string(result) + "\n";
    }
  } catch (const std::exception&) {
    return Fail(ZUB_ERROR_IO, ENOMEM);
  }
  // The steps are ASCII: cutting them splits no character.
  const std::size_t n = steps.size() < size ? steps.size() : size - 1;
  std::memcpy(text, steps.data(), n);
  text[n] = '\0';
  return result;
}

const DeviceTransport kTransport = {Zub_Open, Zub_Close, Zub_Reserved,
                                    Zub_Send, Zub_Recv,  Zub_DescribeOpen};

}  // namespace
}  // namespace ezub

extern "C" VELK_EXPORT const void* VelkPluginInterface(const char* identifier) {
  if (identifier == nullptr) return nullptr;
  return plat::EqualNoCase(identifier, VELK_ID_EZUB, VELK_PLUGIN_ID_LENGTH) ? &ezub::kTransport
                                                                            : nullptr;
}
