/*
 * Loads the plug-in manager and passes requests for library interfaces to it. LoadPluginCenter
 * yields the table that callers hand to RequestPluginInterface, which registers a library's path
 * and then asks for its interface under the same identifier.
 */
#include "device/plugin_center.h"

#include <string>

#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/paths.h"
#include "platform/shared_library.h"

namespace velk {

namespace {

const PluginManager* LoadManager() {
  char path[plat::kMaxPath];
  const std::string name = std::string("modhive") + plat::kLibrarySuffix;
  void* library =
      ProgramFilePath(name.c_str(), path) != 0 ? plat::LoadSharedLibrary(path) : nullptr;
  const auto entry = reinterpret_cast<GetPluginManFn>(
      plat::FindLibraryFunction(library, VELK_PLUGIN_MANAGER_EXPORT));
  const PluginManager* manager = entry != nullptr ? entry() : nullptr;
  if (manager == nullptr) plat::DebugPrintf("LoadPluginCenter Error");
  return manager;
}

}  // namespace

const PluginManager* LoadPluginCenter() {
  // The static's initializer runs once, even with concurrent first callers. A null result is kept
  // as well, so a failed load is not tried again.
  static const PluginManager* const manager = LoadManager();
  return manager;
}

const void* RequestPluginInterface(const PluginManager* manager, const char* identifier,
                                   const char* fileBase) {
  if (manager == nullptr || identifier == nullptr || fileBase == nullptr) return nullptr;
  PluginRequest request{};
  plat::CopyBounded(request.identifier, identifier);
  const std::string name = std::string(fileBase) + plat::kLibrarySuffix;
  if (ProgramFilePath(name.c_str(), request.path) == 0) return nullptr;
  // Must precede the lookup, which finds the library by this identifier.
  manager->RegisterPlugin(&request);
  return manager->GetPluginInterface(request.identifier);
}

}  // namespace velk
