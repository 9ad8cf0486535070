// Where the station's device transfers run. The station talks to its
// devices from its window's thread, one step after another. A window that
// must go on painting while a device takes its time (Windows marks a window
// that handles no messages for 5 s "Not responding", and a unit's finish may
// take 30 s) installs a runner that moves each transfer to a worker thread
// and keeps its paint messages going until the transfer is done. Nothing
// else of the station runs meanwhile, so its messages, button states and
// records come in the order they always do.
#pragma once

#include <functional>

namespace velk {

// Runs transfer and returns once it has finished.
using TransferRunner = std::function<void(const std::function<void()>& transfer)>;

// Installs runner; an empty one runs transfers where they are called (the
// default). Returns the runner installed before.
TransferRunner SetTransferRunner(TransferRunner runner);

// Runs transfer through the installed runner.
void RunTransfer(const std::function<void()>& transfer);

}  // namespace velk
