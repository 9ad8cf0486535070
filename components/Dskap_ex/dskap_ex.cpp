// Dskap_ex: the extended FAT volume library behind the FSOpExFun table:
// opening a checked volume, its type, size and label, and copying a folder
// of it out to the local file system.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "components/fatengine/fat_export.h"
#include "components/fatengine/fat_volume.h"
#include "components/fatengine/handle_table.h"
#include "device/plugin_manager.h"
#include "image/fsop_ex_fun.h"
#include "platform/codepage.h"
#include "platform/library_export.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kMaxPathBytes = 4095;

struct VolumeState {
  fat::FileDevice device;
  fat::Volume volume;
};

std::mutex g_mutex;
// Grows with the volumes open: a caller that never closes its volumes costs
// memory and a file descriptor each, but never locks the next one out.
fat::HandleTable<VelkVolume, VolumeState> g_volumes;

VolumeState* Find(VelkVolume volume) { return g_volumes.Find(volume); }

bool PathOk(const char* path) {
  return path != nullptr && *path != '\0' && std::char_traits<char>::length(path) <= kMaxPathBytes;
}

VelkVolume OpenVolume(const char* path) {
  if (!PathOk(path)) return 0;
  auto state = std::make_unique<VolumeState>();
  if (!state->device.OpenRead(plat::NativePath(path)) ||
      state->volume.Mount(state->device) != fat::kMountOk) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_volumes.Add(std::move(state));
}

int32_t ImportTree(VelkVolume, const char*, const char*) { return -1; }

int32_t CloseVolume(VelkVolume volume) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_volumes.Remove(volume) ? 0 : 1;
}

int32_t ExportTree(VelkVolume volume, const char* directory, const char* localDir) {
  if (directory == nullptr || !PathOk(localDir)) return fat::kExportNotFound;
  std::lock_guard<std::mutex> lock(g_mutex);
  VolumeState* state = Find(volume);
  if (state == nullptr) return 1;
  return fat::ExportTree(state->volume, directory, plat::NativePath(localDir));
}

int32_t GetVolumeInfo(VelkVolume volume, int32_t* type, uint32_t* size, char* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  VolumeState* state = Find(volume);
  if (state == nullptr) return 1;
  const fat::Layout& layout = state->volume.GetLayout();
  if (type != nullptr) {
    *type = layout.type == fat::FatType::kFat32   ? VELK_FAT_TYPE_FAT32
            : layout.type == fat::FatType::kFat16 ? VELK_FAT_TYPE_FAT16
                                                  : VELK_FAT_TYPE_FAT12;
  }
  if (size != nullptr)
    *size = static_cast<uint32_t>(std::min<std::uint64_t>(layout.VolumeBytes(), 0xFFFFFFFFu));
  if (text != nullptr) plat::CopyBounded(text, VELK_FS_TEXT_SIZE, state->volume.Label());
  return 0;
}

const FSOpExFun kTable = {OpenVolume, ImportTree, CloseVolume, ExportTree, GetVolumeInfo};

}  // namespace

extern "C" VELK_EXPORT const void* VelkPluginInterface(const char* identifier) {
  if (identifier == nullptr ||
      !plat::EqualNoCase(identifier, VELK_ID_DSKAP_EX, VELK_PLUGIN_ID_LENGTH))
    return nullptr;
  return &kTable;
}
