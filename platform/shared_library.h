// Loading shared libraries (the plug-ins beside the program) by path. A
// library stays loaded until the process ends.
#pragma once

#include <string>

namespace plat {

// A function exported by a library; the caller casts it to its real type.
using LibraryFunction = void (*)();

// Loads the library at path (a native path) with everything it needs,
// resolving its symbols at once and keeping them to itself. Returns an
// opaque handle; null when the library cannot be loaded.
void* LoadSharedLibrary(const char* path);

// The same, with the system's reason in why when the library cannot be
// loaded (why is cleared on success).
void* LoadSharedLibrary(const char* path, std::string& why);

// The function library exports under name; null when library or name is
// null or there is no such export.
LibraryFunction FindLibraryFunction(void* library, const char* name);

}  // namespace plat
