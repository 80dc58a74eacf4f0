// A status text for a file's path: when the path is longer than the box, the
// box shows its end (the file's own name) after "…", and the whole text is its
// tooltip. The label's text is always the whole path. Call from the window thread.
#pragma once

#include <string>

class wxStaticText;

namespace tunelark {

// Makes label cut long texts at their start from now on.
void ShowEndOfLongTexts(wxStaticText& label);
// Sets the label's text and its tooltip (none for an empty text).
void SetPathText(wxStaticText& label, const std::string& text);

}  // namespace tunelark
