// How the station reaches its outside components: it loads the plug-in
// manager from the program folder and asks it for each library's interface.
#pragma once

#include "device/plugin_manager.h"

namespace velk {

// Loads modhive from the program folder once and returns its manager table;
// null (after the debug line "LoadPluginCenter Error") when the library or
// its export is missing. Later calls return the first answer.
const PluginManager* LoadPluginCenter();

// Registers fileBase (a library name without suffix, in the program folder)
// under identifier and returns its interface table; null when the manager is
// null or the library cannot serve it.
const void* RequestPluginInterface(const PluginManager* manager, const char* identifier,
                                   const char* fileBase);

}  // namespace velk
