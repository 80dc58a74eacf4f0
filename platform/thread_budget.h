// How many threads the program may run: the processor's threads, unless the
// variable TUNELARK_THREADS names a count. Any thread.
#pragma once

namespace tunelark {

// The threads the processor runs at once, at least 1.
int MachineThreads();
// TUNELARK_THREADS as a count from 1 to 1024 (larger counts are taken as 1024);
// 0 when it is unset or not a positive whole number.
int ThreadsFromEnvironment();

}  // namespace tunelark
