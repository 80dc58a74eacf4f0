// Builds wx controls from a dialog resource: each control becomes a child of
// the given window, placed and sized in dialog units of that window's font
// (and written in the resource's font size, when it names one),
// with the resource's id as its window id, so parent.FindWindow(id) finds it.
// Controls are created in resource order, which makes that the tab order;
// controls that are not tab stops never take the focus from the keyboard.
// Call from the window thread.
#pragma once

#include <wx/gdicmn.h>
#include <wx/window.h>

#include "ui/dialog_resource.h"

namespace tunelark {

void BuildControls(wxWindow& parent, const DialogResource& resource);

// The resource's size, in pixels of parent's dialog units.
wxSize ResourcePixelSize(wxWindow& parent, const DialogResource& resource);

}  // namespace tunelark
