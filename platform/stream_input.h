// The whole of a stream that cannot seek (standard input, a pipe), read in
// blocks as it comes. Waiting for bytes never hangs the program: every tenth of
// a second, and after every signal, stopRequested is asked.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tunelark {

struct StreamBytes {
    std::vector<std::uint8_t> bytes;  // what came before the end, the error or the stop
    bool stopped = false;             // stopRequested said stop
    int error = 0;                    // the system's reason when reading failed; 0 otherwise
    bool tooLong = false;             // more than mostBytes came, or a file holds more than that
};

StreamBytes ReadWholeStream(int fd, std::uint64_t mostBytes,
                            const std::function<bool()>& stopRequested);

// The same for standard input.
StreamBytes ReadWholeStandardInput(std::uint64_t mostBytes,
                                   const std::function<bool()>& stopRequested);

}  // namespace tunelark
