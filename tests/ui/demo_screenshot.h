// What the test-only demo programs share for taking a window's picture under a
// virtual display.
#pragma once

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/stopwatch.h>
#include <wx/window.h>

namespace tunelark::demo {

// Lets the window library draw for the given time.
inline void Settle(long milliseconds) {
    wxStopWatch clock;
    while (clock.Time() < milliseconds) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
}

// Saves what the screen shows of the window as a PNG file.
inline bool SaveScreenshot(wxWindow& window, const wxString& file) {
    wxRect rect = window.GetScreenRect();
    wxBitmap picture(rect.GetSize());
    {
        wxScreenDC screen;
        wxMemoryDC memory(picture);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    return picture.SaveFile(file, wxBITMAP_TYPE_PNG);
}

}  // namespace tunelark::demo
