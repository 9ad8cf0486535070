// What a USB device-interface path tells of its device without asking the
// system: "\\?\usb#vid_1234&pid_abcd#SERIAL#{class}". The third part is the
// device's instance name, which is its USB serial number when it reports a
// usable one, and a name the system made up (always with '&' in it)
// otherwise; the interface of one function of a composite device
// ("&mi_NN") never carries the serial there.
#pragma once

#include <string>

namespace plat::win {

struct InterfacePathParts {
  std::string vendorId;   // four lower-case hex digits
  std::string productId;  // four lower-case hex digits
  std::string serial;     // as the path spells it; empty when it holds none
};

// False when path is not the interface path of a USB device.
bool ParseInterfacePath(const std::string& path, InterfacePathParts& out);

}  // namespace plat::win
