#include "engine/sound_files/parts_side_by_side.h"

#include <system_error>
#include <thread>
#include <vector>

namespace tunelark {

void RunPartsSideBySide(std::size_t count, const std::function<void(std::size_t)>& part) {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(part, i);
        } catch (const std::system_error&) {
            part(i);  // no thread to be had: this one runs the part
        }
    }
    if (count > 0) part(0);
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace tunelark
