// The plug-in manager: maps identifiers to library files and hands out the
// interface table of a library, loading it once. Libraries are never
// unloaded, so a table handed out stays valid for the life of the process.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/plugin_manager.h"
#include "platform/debug_out.h"
#include "platform/library_export.h"
#include "platform/shared_library.h"

namespace {

struct Plugin {
  std::string identifier;
  std::string path;
  void* library = nullptr;
  const void* table = nullptr;
};

std::mutex g_mutex;
std::vector<Plugin> g_plugins;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text starts with registered, ignoring the case of ASCII letters.
bool SameIdentifier(const std::string& registered, const char* text) {
  for (std::size_t i = 0; i < registered.size(); ++i) {
    if (text[i] == '\0' || Lower(registered[i]) != Lower(text[i])) return false;
  }
  return true;
}

// The identifier of a request: its text up to the NUL, within the field.
std::string IdentifierOf(const char* field, std::size_t size) {
  const void* end = std::memchr(field, '\0', size);
  return std::string(field, end != nullptr ? static_cast<const char*>(end) - field : size);
}

int RegisterPlugin(const PluginRequest* request) {
  if (request == nullptr) return -1;
  const std::string identifier = IdentifierOf(request->identifier, sizeof request->identifier);
  const std::string path = IdentifierOf(request->path, sizeof request->path);
  if (identifier.empty() || path.empty()) {
    plat::DebugPrintf("modhive: RegisterPlugin refused an empty identifier or path");
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Plugin& p : g_plugins) {
    if (p.identifier.size() == identifier.size() &&
        SameIdentifier(p.identifier, identifier.c_str())) {
      if (p.library == nullptr) p.path = path;
      return 0;
    }
  }
  g_plugins.push_back(Plugin{identifier, path});
  return 0;
}

const void* GetPluginInterface(const char* text) {
  if (text == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  Plugin* found = nullptr;
  for (Plugin& p : g_plugins) {
    if (SameIdentifier(p.identifier, text)) {
      found = &p;
      break;
    }
  }
  if (found == nullptr) {
    plat::DebugPrintf("modhive: no library registered for %.*s", VELK_PLUGIN_ID_LENGTH, text);
    return nullptr;
  }
  if (found->table != nullptr) return found->table;
  if (found->library == nullptr) {
    std::string why;
    found->library = plat::LoadSharedLibrary(found->path.c_str(), why);
    if (found->library == nullptr) {
      plat::DebugPrintf("modhive: cannot load %s: %s", found->path.c_str(), why.c_str());
      return nullptr;
    }
  }
  auto entry = reinterpret_cast<VelkPluginInterfaceFn>(
      plat::FindLibraryFunction(found->library, VELK_PLUGIN_INTERFACE_EXPORT));
  if (entry == nullptr) {
    plat::DebugPrintf("modhive: %s has no %s", found->path.c_str(), VELK_PLUGIN_INTERFACE_EXPORT);
    return nullptr;
  }
  found->table = entry(found->identifier.c_str());
  if (found->table == nullptr) {
    plat::DebugPrintf("modhive: %s does not serve %s", found->path.c_str(),
                      found->identifier.c_str());
  }
  return found->table;
}

const PluginManager kManager = {RegisterPlugin, GetPluginInterface};

}  // namespace

extern "C" VELK_EXPORT const PluginManager* GetPluginMan(void) { return &kManager; }
