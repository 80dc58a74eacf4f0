// A window manager (openbox) on the test display for as long as the object
// lives, for the tests that need one: title bars, the close box, Alt+F4.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "ui_driver.h"

namespace tunelark::testing {

// The program's full path when it is on PATH.
inline std::optional<std::string> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

class ScopedWindowManager {
  public:
    ScopedWindowManager() {
        const std::optional<std::string> openbox = FindOnPath("openbox");
        const std::optional<std::string> wmctrl = FindOnPath("wmctrl");
        if (!openbox || !wmctrl) return;
        child_ = std::make_unique<Child>(std::vector<std::string>{*openbox, "--sm-disable"},
                                         folder_.Path().string());
        // wmctrl -m answers once a window manager has taken the display.
        const std::string probe = (folder_ / "probe").string();
        std::filesystem::create_directory(probe);
        running_ = WaitFor([&] { return RunChild({*wmctrl, "-m"}, probe).exitStatus == 0; }, 5000);
    }
    ~ScopedWindowManager() {
        if (!child_) return;
        ::kill(child_->Pid(), SIGTERM);
        child_->Wait();
        Settle(100);
    }
    ScopedWindowManager(const ScopedWindowManager&) = delete;
    ScopedWindowManager& operator=(const ScopedWindowManager&) = delete;

    bool Running() const { return running_; }

  private:
    ScratchFolder folder_;
    std::unique_ptr<Child> child_;
    bool running_ = false;
};

}  // namespace tunelark::testing
