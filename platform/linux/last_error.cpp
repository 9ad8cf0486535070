/*
 * Hands the calling thread's errno to callers as an unsigned number.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace plat {

unsigned long LastErrorCode() { return static_cast<unsigned long>(errno); }

}  // namespace plat
