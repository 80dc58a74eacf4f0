// The window program's boxes: every box is a message dialog without parent,
// drawn by wx itself so that it shows its icon, and wide enough for its caption;
// and the beep is the display's bell, sounded only while the profile's beep
// setting (section "windows", key "Beep") is "yes". Call from the window thread
// only, with the wx application running.
#pragma once

#include "platform/notices.h"

namespace tunelark {

class WxNotices : public Notices {
  public:
    bool Show(const Notice& box) override;
    void Beep() override;
};

// True while the profile's beep setting is on.
bool BeepEnabled();

}  // namespace tunelark
