/* A plug-in used only by tests: serves one identifier with a one-entry table. */
#include <strings.h>

#include "device/plugin_manager.h"

#define FAKE_ID "11111111-2222-3333-4444-555555555555"

static int Answer(void) { return 42; }

typedef struct FakeTable {
  int (*Answer)(void);
} FakeTable;

static const FakeTable kTable = {Answer};

__attribute__((visibility("default"))) const void* VelkPluginInterface(const char* identifier) {
  return strncasecmp(identifier, FAKE_ID, VELK_PLUGIN_ID_LENGTH) == 0 ? &kTable : 0;
}
