// Scroll bars that step as the program's bars do: an arrow at each end of the
// bar that steps by 1 per click (and again and again while held), a click in
// the trough that pages by the bar's page toward the pointer (GTK would jump
// the thumb there), one wheel notch that steps by 1, and, once a click has
// given the bar the focus, Up/Down by 1, Page Up/Page Down by a page and
// Home/End to its ends. Call from the window thread.
#pragma once

#include <functional>

class wxScrollBar;

namespace tunelark {

// Gives bar that behaviour. Its arrows take the two ends of the space the bar
// has now, which the bar leaves to them. moved runs after an arrow or a wheel
// notch or a key has moved the thumb (the toolkit's own moves send scroll events).
void MakeSteppingBar(wxScrollBar& bar, std::function<void()> moved);

// While this lives, a left click in any bar's trough pages instead of jumping
// the thumb to the pointer (a setting of the whole display connection, so it
// is put back when this goes).
class TroughClicksPage {
  public:
    TroughClicksPage();
    ~TroughClicksPage();
    TroughClicksPage(const TroughClicksPage&) = delete;
    TroughClicksPage& operator=(const TroughClicksPage&) = delete;

  private:
    bool previous_ = true;
};

}  // namespace tunelark
