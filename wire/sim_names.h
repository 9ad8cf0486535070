// How the simulator folder is laid out, for the simulator that serves
// devices in it and the station that finds them there. Each simulated
// device is an entry NAME.sock: its socket, or a file naming its loopback
// port (wire/sim_entry.h). A device's entry is made ready to accept under
// a hidden name and then renamed into place, so a device entry that can be
// seen accepts connections already, and a dead entry of the same name is
// replaced without ever leaving the folder.
#pragma once

#include <string>
#include <string_view>

namespace velk::wire {

inline constexpr std::string_view kSocketSuffix = ".sock";

// The simulator folder: $VELKSN_SIM_DIR when set, else the user's run-time
// folder "velksn-sim" ($XDG_RUNTIME_DIR/velksn-sim, else
// /tmp/velksn-sim-<user id>).
std::string SimFolderPath();

// "NAME.sock": the socket of device name.
std::string DeviceSocketName(std::string_view device);

// ".NAME.sock.new": where the socket of device name is made ready before it
// is renamed into place.
std::string PendingSocketName(std::string_view device);

// "NAME.serial": the serial number of the unit that device name is, written
// by the simulator when the device is plugged as a fresh unit and kept
// while the same unit is plugged again (it comes back after its finish, or
// is plugged once more with what it stored), as a real device's serial
// number names the unit whatever port it sits in.
std::string DeviceSerialName(std::string_view device);

// The serial file beside a device socket path ("…/NAME.sock" gives
// "…/NAME.serial"); empty for a path that is no device socket.
std::string SerialPathOfSocket(std::string_view socketPath);

// True for the name of a device socket: "NAME.sock" with a NAME that does
// not start with '.'. Pending sockets and other hidden entries never are.
bool IsDeviceSocketName(std::string_view entry);

// True for a name PendingSocketName gives.
bool IsPendingSocketName(std::string_view entry);

}  // namespace velk::wire
