#include "platform/console.h"

namespace plat {

// A Linux program keeps the streams it was started with.
bool UseStartersConsole() { return true; }

}  // namespace plat
