// Dskap: the FAT volume library behind the FSOpFun table. A volume handle
// names an image file; the file is read on demand and written only whole,
// by FormatVolume. Handles are plain numbers looked up under a lock, so a
// stale or made-up handle is refused instead of followed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/fatengine/fat_volume.h"
#include "components/fatengine/handle_table.h"
#include "components/fatengine/image_file.h"
#include "device/plugin_manager.h"
#include "image/fsop_fun.h"
#include "platform/codepage.h"
#include "platform/library_export.h"
#include "platform/paths.h"

namespace {

// OpenFile maps the zero handle it may get from the files table to VELK_INVALID_FILE.
constexpr std::size_t kMaxFilesPerVolume = 1024;
constexpr std::size_t kMaxPathBytes = 4095;

// Entry and cluster chain are captured once by OpenFile, so later reads never look the path up
// again. The position may lie beyond the file's end; ReadFile then returns 0.
struct OpenFileState {
  fat::Entry entry;
  std::vector<std::uint32_t> chain;
  std::uint64_t position = 0;
};

// The volume reads through the device, so device is declared first and destroyed last.
struct VolumeState {
  std::string path;  // native
  std::unique_ptr<fat::FileDevice> device;
  fat::Volume volume;
  bool mounted = false;
  fat::HandleTable<VelkFile, OpenFileState> files{kMaxFilesPerVolume};

  // Open files go first because their chains describe the image as it was before. If the file
  // can't be opened or mounted, the state survives with mounted false, which OpenFile checks.
  void Remount() {
    files.Clear();
    mounted = false;
    device = std::make_unique<fat::FileDevice>();
    if (device->OpenRead(path)) mounted = volume.Mount(*device) == fat::kMountOk;
  }
};

// Guards the volume table and every state in it. It is held across file reads and whole formats,
// so a long format on one volume holds up calls on the others.
std::mutex g_mutex;
// Grows with the volumes open: a caller that never closes its volumes costs
// memory and a file descriptor each, but never locks the next one out.
fat::HandleTable<VelkVolume, VolumeState> g_volumes;

// Call with g_mutex held, and drop the pointer before releasing it: CloseVolume may remove the
// state at any time after that.
VolumeState* Find(VelkVolume volume) { return g_volumes.Find(volume); }

OpenFileState* FindFile(VelkVolume volume, VelkFile file) {
  VolumeState* state = Find(volume);
  if (state == nullptr) return nullptr;
  return state->files.Find(file);
}

// Returns a handle even when the image is missing or can't be mounted, so that FormatVolume can be
// called on it to create the image. Zero is returned at once only for a null, empty or overlong
// path.
VelkVolume OpenVolume(const char* path) {
  if (path == nullptr || *path == '\0' || std::char_traits<char>::length(path) > kMaxPathBytes)
    return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto state = std::make_unique<VolumeState>();
  state->path = plat::NativePath(path);
  state->Remount();
  return g_volumes.Add(std::move(state));
}

// Returns 0 on success, 1 for an unknown handle, 2 when the layout or the input is refused, and 3
// for other write failures.
int32_t FormatVolume(VelkVolume volume, int32_t type, uint32_t size, const char* label) {
  std::lock_guard<std::mutex> lock(g_mutex);
  VolumeState* state = Find(volume);
  if (state == nullptr) return 1;
  fat::Layout layout;
  std::string why;
  // Any type other than FAT32, unknown values included, leaves the choice to the size.
  const fat::TypeRequest request =
      type == VELK_FAT_TYPE_FAT32 ? fat::TypeRequest::kFat32 : fat::TypeRequest::kBySize;
  // Planned before anything is dropped, so a refused size leaves the mount and the open files as
  // they were.
  if (!fat::PlanLayout(size, request, layout, why)) return 2;
  fat::BuildOptions options;
  options.label = (label == nullptr || *label == '\0') ? "DIREROD" : label;
  options.clock = fat::ClockFromEnvironment();
  fat::Node empty;
  empty.isDirectory = true;
  // The open device reads the old file; drop it before the file is replaced.
  state->files.Clear();
  state->device.reset();
  state->mounted = false;
  const int result = fat::WriteImageFile(state->path, layout, options, empty, why);
  // Runs after a failed write too: the volume is then mounted only if the path still holds a
  // mountable image. File handles from before the format are gone either way.
  state->Remount();
  if (result == fat::kBuildBadInput) return 2;
  return result == fat::kBuildOk ? 0 : 3;
}

VelkFile OpenFile(VelkVolume volume, const char* path, uint32_t access, uint32_t /*sharing*/,
                  const VelkSecurityAttributes* /*security*/, uint32_t disposition,
                  uint32_t /*attributes*/, uintptr_t /*templateFile*/) {
  // An access of 0 passes as well as VELK_ACCESS_READ; any other bit is refused.
  if (path == nullptr || (access & ~VELK_ACCESS_READ) != 0 || disposition != VELK_OPEN_EXISTING) {
    return VELK_INVALID_FILE;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  VolumeState* state = Find(volume);
  if (state == nullptr || !state->mounted) return VELK_INVALID_FILE;
  auto file = std::make_unique<OpenFileState>();
  if (!state->volume.Lookup(path, file->entry) || file->entry.isDirectory ||
      !state->volume.FileChain(file->entry, file->chain)) {
    return VELK_INVALID_FILE;
  }
  const VelkFile handle = state->files.Add(std::move(file));
  return handle != 0 ? handle : VELK_INVALID_FILE;
}

uint32_t SeekFile(VelkVolume volume, VelkFile file, int32_t distance, int32_t* high,
                  uint32_t origin) {
  std::lock_guard<std::mutex> lock(g_mutex);
  OpenFileState* f = FindFile(volume, file);
  if (f == nullptr) return VELK_INVALID_POSITION;
  // With high given, the two halves form one signed 64-bit distance: high -1 and distance -16 make
  // -16, high 1 and distance 0 make 4294967296. Without it, distance is sign-extended.
  const std::int64_t move =
      high != nullptr ? static_cast<std::int64_t>(
                            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32) |
                            static_cast<std::uint32_t>(distance))
                      : distance;
  std::int64_t base = 0;
  switch (origin) {
    case VELK_SEEK_BEGIN:
      base = 0;
      break;
    case VELK_SEEK_CURRENT:
      base = static_cast<std::int64_t>(f->position);
      break;
    case VELK_SEEK_END:
      // For a 1000-byte file, a distance of -200 from here lands on 800.
      base = f->entry.size;
      break;
    default:
      return VELK_INVALID_POSITION;
  }
  // Positions stay within 0 .. 2^62 so the sum cannot overflow.
  constexpr std::int64_t kLimit = INT64_C(1) << 62;
  if (move < -kLimit || move > kLimit) return VELK_INVALID_POSITION;
  const std::int64_t target = base + move;
  if (target < 0 || target > kLimit) return VELK_INVALID_POSITION;
  f->position = static_cast<std::uint64_t>(target);
  if (high != nullptr)
    *high = static_cast<std::int32_t>(static_cast<std::uint32_t>(f->position >> 32));
  return static_cast<uint32_t>(f->position & 0xFFFFFFFFu);
}

int32_t WriteFile(VelkVolume, VelkFile, const void*, uint32_t) { return -1; }

int32_t ReadFile(VelkVolume volume, VelkFile file, void* buffer, uint32_t count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  VolumeState* state = Find(volume);
  // A file found here implies its volume was found, so state needs no check of its own.
  OpenFileState* f = FindFile(volume, file);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  if (f->position >= f->entry.size) return 0;
  // At position 900 of a 1000-byte file, a request for 500 bytes takes 100.
  std::uint64_t take = std::min<std::uint64_t>(count, f->entry.size - f->position);
  // The count is returned as int32_t, where negative means failure.
  take = std::min<std::uint64_t>(take, 0x7FFFFFFF);
  if (!state->volume.ReadFileData(f->chain, f->entry.size, f->position, buffer,
                                  static_cast<std::size_t>(take))) {
    return -1;
  }
  // Moved only after a successful read, so a failed one can be retried from the same place.
  f->position += take;
  return static_cast<int32_t>(take);
}

uint32_t GetFileSize(VelkVolume volume, VelkFile file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const OpenFileState* f = FindFile(volume, file);
  return f == nullptr ? VELK_INVALID_POSITION : f->entry.size;
}

int32_t CloseFile(VelkVolume volume, VelkFile file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  VolumeState* state = Find(volume);
  if (state == nullptr || !state->files.Remove(file)) return 1;
  return 0;
}

// The volume's open files go with it, since their table is part of its state.
int32_t CloseVolume(VelkVolume volume) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_volumes.Remove(volume) ? 0 : 1;
}

// Filled by position, so the order must match the members of FSOpFun.
const FSOpFun kTable = {OpenVolume, FormatVolume, OpenFile,  SeekFile,   WriteFile,
                        ReadFile,   GetFileSize,  CloseFile, CloseVolume};

}  // namespace

extern "C" VELK_EXPORT const void* VelkPluginInterface(const char* identifier) {
  if (identifier == nullptr || !plat::EqualNoCase(identifier, VELK_ID_DSKAP, VELK_PLUGIN_ID_LENGTH))
    return nullptr;
  return &kTable;
}
