/*
 * Binds catching stop signals to a socket notifier, so the callback runs from the event loop and
 * not inside a signal handler.
 */
#include "ui/qt/qt_stop_signals.h"

#include <QSocketNotifier>
#include <utility>

#include "platform/stop_signals.h"

namespace velk::ui::qt {

StopSignalWatch::StopSignalWatch(std::function<void()> onStop)
    : signals_(std::make_unique<plat::StopSignals>()), onStop_(std::move(onStop)) {
  // Leaves notifier_ null as well, which is what Catching() reports.
  if (!signals_->Catching()) {
    signals_.reset();
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(signals_->ReadyDescriptor(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    // A wake-up with no request to take calls nothing.
    if (signals_->Take()) onStop_();
  });
}

StopSignalWatch::~StopSignalWatch() {
  // The notifier goes before the descriptor it watches is closed.
  notifier_.reset();
  signals_.reset();
}

}  // namespace velk::ui::qt
