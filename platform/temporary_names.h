// The short names of hidden files that exist only while a file is being
// replaced, kept where a signal handler can reach them: a SIGINT, SIGTERM or
// SIGHUP that would end the program removes them first, then ends it as the
// signal would have. Only signals left at their default action are watched; a
// program that handles one itself goes on and removes its files on its own
// way out. Any thread.
#pragma once

namespace tunelark {

// The longest name a watch holds, its terminating zero included.
inline constexpr int kWatchedNameRoom = 32;

// Watches name (shorter than kWatchedNameRoom) in the open folder until
// ForgetTemporaryName; the watch's number, or -1 when every place is taken
// and the file is not watched.
int WatchTemporaryName(int folder, const char* name);
void ForgetTemporaryName(int watch);

}  // namespace tunelark
