#include "platform/shared_library.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace plat {
namespace {

HMODULE Load(const char* path) {
  // The libraries a plug-in needs are looked for beside it first, as they
  // are beside a Linux plug-in found through its run path.
  return LoadLibraryExW(win::Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

void* LoadSharedLibrary(const char* path) {
  if (path == nullptr) return nullptr;
  return reinterpret_cast<void*>(Load(path));
}

void* LoadSharedLibrary(const char* path, std::string& why) {
  why.clear();
  if (path == nullptr) {
    why = "no path";
    return nullptr;
  }
  HMODULE library = Load(path);
  if (library == nullptr) {
    const DWORD error = GetLastError();
    why = std::string(path) + ": " + win::SystemMessage(error);
  }
  return reinterpret_cast<void*>(library);
}

LibraryFunction FindLibraryFunction(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<LibraryFunction>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
}

}  // namespace plat
