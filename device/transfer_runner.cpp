#include "device/transfer_runner.h"

#include <utility>

namespace velk {
namespace {

// Installed and used from the station's own thread only.
TransferRunner& Runner() {
  static TransferRunner runner;
  return runner;
}

}  // namespace

TransferRunner SetTransferRunner(TransferRunner runner) {
  return std::exchange(Runner(), std::move(runner));
}

void RunTransfer(const std::function<void()>& transfer) {
  if (Runner()) {
    Runner()(transfer);
  } else {
    transfer();
  }
}

}  // namespace velk
