/* The plug-in manager interface, shared by the station and the modhive
 * component. Tables are plain C function pointers by position; the station
 * relies on the order of the entries, never on names. */
#ifndef VELK_DEVICE_PLUGIN_MANAGER_H
#define VELK_DEVICE_PLUGIN_MANAGER_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELK_PLUGIN_ID_SIZE 64    /* identifier text and its NUL */
#define VELK_PLUGIN_PATH_SIZE 260 /* full library path and its NUL */
#define VELK_PLUGIN_ID_LENGTH 36  /* characters of an identifier */

/* What the station registers for one library; zero-filled before use. */
typedef struct PluginRequest {
  char identifier[VELK_PLUGIN_ID_SIZE];
  char path[VELK_PLUGIN_PATH_SIZE];
} PluginRequest;

typedef struct PluginManager {
  /* Remembers the library file for the identifier (a later registration of
   * the same identifier replaces the path unless the library is already
   * loaded). Returns 0, or -1 for a malformed request; callers ignore it. */
  int (*RegisterPlugin)(const PluginRequest* request);
  /* text begins with an identifier (a PluginRequest may be passed as is).
   * Loads the registered library on first use and returns its interface
   * table; null for an unknown identifier, a library that cannot be loaded
   * or one that does not serve the identifier. */
  const void* (*GetPluginInterface)(const char* text);
} PluginManager;

/* Export of the manager library. */
#define VELK_PLUGIN_MANAGER_EXPORT "GetPluginMan"
typedef const PluginManager* (*GetPluginManFn)(void);

/* Export of every plug-in library: returns the library's interface table
 * when identifier (36 characters, any case) is its own, null otherwise. */
#define VELK_PLUGIN_INTERFACE_EXPORT "VelkPluginInterface"
typedef const void* (*VelkPluginInterfaceFn)(const char* identifier);

/* Identifiers of the libraries the station asks for. */
#define VELK_ID_DSKAP "6D2C41B7-3E58-4F0A-9C17-58B0E2D4A613"
#define VELK_ID_EZUB "b81d07e5-4c2a-4e93-8d61-0f7a9c3e52b4"
#define VELK_ID_DSKAP_EX "27F90C3A-3E58-4F0A-9C17-58B0E2D4A613"

#ifdef __cplusplus
}
#endif

#endif
