// Stop requests (SIGINT, SIGTERM) seen from the Qt event loop: the platform
// catches them and marks a descriptor readable, and a socket notifier on that
// descriptor calls back on the GUI thread the next time events are handled.
// A request that arrives while the GUI thread is busy (a burn runs to its end
// without handling events) waits until it is done.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace plat {
class StopSignals;
}

namespace velk::ui::qt {

class StopSignalWatch {
 public:
  // Catches the stop requests while the object lives and calls onStop once
  // for the requests that have arrived since the last call. Catches nothing
  // when another part of the process already does (Catching() false).
  explicit StopSignalWatch(std::function<void()> onStop);
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  bool Catching() const { return notifier_ != nullptr; }

 private:
  std::unique_ptr<plat::StopSignals> signals_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onStop_;
};

}  // namespace velk::ui::qt
