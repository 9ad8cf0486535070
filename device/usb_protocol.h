// The burn-mode command protocol, under the name the station's device code
// knows it by. The blocks are defined once, in wire/, which the station and
// the device simulator share without including each other.
#pragma once

#include "wire/usb_protocol.h"
