#include "platform/shared_library.h"

#include <dlfcn.h>

namespace plat {

void* LoadSharedLibrary(const char* path) {
  if (path == nullptr) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

LibraryFunction FindLibraryFunction(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<LibraryFunction>(dlsym(library, name));
}

}  // namespace plat
