// The event a console control handler sets while a stop request waits
// (stop_signals.cpp), for the waits that watch it (input_wait.cpp).
#pragma once

namespace plat::win {

// The event's handle; null while no StopSignals catches the requests.
void* StopRequestEvent();

}  // namespace plat::win
