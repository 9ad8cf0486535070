// The console a program without a window of its own writes to. On Windows
// the station is a window program, so the system gives it no console: its
// headless run and its tools take the console of the program that started
// them (a command prompt), for each standard stream that the starter did
// not hand over already (a pipe or a file stays as it is). On Linux every
// program has the terminal it was started from, and nothing changes.
#pragma once

namespace plat {

// Takes the starter's console for the standard streams that have none.
// True when every standard stream can be used afterwards.
bool UseStartersConsole();

}  // namespace plat
