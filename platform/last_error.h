// The platform's last-error code: the code a failed system call or
// component call left behind for diagnostics (errno here).
#pragma once

namespace plat {

// The last-error code of the calling thread.
unsigned long LastErrorCode();

}  // namespace plat
