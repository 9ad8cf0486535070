// Who and where: the machine's host name and the operator's login name.
// (What identifies a USB unit comes from the USB inventory:
// device/unit_identity.h.)
#pragma once

#include <string>

namespace plat {

// The machine's host name; "unknown" when the system does not tell.
std::string HostName();

// The name the operator logged in with: the session's login name, else the
// account of the real user id, else $USER or $LOGNAME, else "uid N".
std::string LoginName();

}  // namespace plat
