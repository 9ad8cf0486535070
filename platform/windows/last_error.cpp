/*
 * Gives the calling thread's last Win32 error as a plain integer.
 */
#include "platform/last_error.h"

#include <windows.h>

namespace plat {

unsigned long LastErrorCode() { return GetLastError(); }

}  // namespace plat
