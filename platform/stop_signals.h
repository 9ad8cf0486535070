// The requests to stop the program that its operator or the system send it
// (Ctrl-C, a service manager's stop, a shutdown: SIGINT and SIGTERM on
// Linux; the console's control events on Windows), caught so that the station can close the way its
// Close button does instead of dying where it stands. A request only marks a descriptor readable;
// the event loop that watches it decides when to act.
#pragma once

namespace plat {

class StopSignals {
 public:
  // Catches the stop requests while the object lives; the handling that
  // was there before comes back when it goes. One object at a time catches
  // them: a second one catches nothing (Catching() is false).
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool Catching() const { return catching_; }
  // A descriptor that is readable while a request waits to be taken, for
  // WaitForReady (a socket on Windows, made on the first call); -1 when not
  // catching or when none could be made. It never blocks a reader.
  int ReadyDescriptor() const;
  // Takes every request that has arrived. True when there was at least one;
  // never waits.
  bool Take();

 private:
  bool catching_ = false;
};

// Makes a write to a pipe or socket whose reader has gone fail with an
// error instead of ending the process (SIGPIPE on Linux), for the whole
// process from now on.
void IgnoreBrokenPipes();

}  // namespace plat
