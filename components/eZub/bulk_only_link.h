// The link to a real device over its bulk pipes, whatever system moves the
// bytes. The link follows the exchanges going through it (command block,
// data phase, status block); every transfer has the bound of its command
// and a checked length; bulk-in transfers are read in whole packets; and
// after a failed transfer, or a command left before its status block, it
// brings the device back to waiting for a command block before anything
// else goes out.
#pragma once

#include <cstdint>
#include <memory>

#include "components/eZub/link.h"
#include "components/eZub/usb_pipes.h"
#include "components/eZub/usb_timeouts.h"

namespace ezub {

// The transport's result for a failed pipe call, with errno set to match.
std::int32_t FromPipeResult(PipeResult result);

std::unique_ptr<Link> MakeBulkOnlyLink(std::unique_ptr<UsbPipes> pipes, CommandTimeouts timeouts);

}  // namespace ezub
