/*
 * Loads shared libraries and looks up functions in them through the dynamic loader, answering null
 * on failure.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace plat {

void* LoadSharedLibrary(const char* path) {
  if (path == nullptr) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* LoadSharedLibrary(const char* path, std::string& why) {
  why.clear();
  if (path == nullptr) {
    why = "no path";
    return nullptr;
  }
  // RTLD_NOW resolves undefined functions during the load, so a missing one fails here instead of
  // at its first call.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    why = text != nullptr ? text : "unknown reason";
  }
  return library;
}

LibraryFunction FindLibraryFunction(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<LibraryFunction>(dlsym(library, name));
}

}  // namespace plat
