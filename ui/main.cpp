// tunelark: the window program.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

#include "ui/command_line.h"
#include "ui/tunelark_app.h"

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that no display is needed.
    if (auto status = tunelark::AnswerOnTerminal(argc, argv, stdout)) return *status;
    auto* app = new tunelark::TunelarkApp;
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "tunelark: cannot open the display\n");
        return 1;
    }
    int status = app->RefusedStatus();
    if (wxTheApp->CallOnInit()) {
        status = wxTheApp->OnRun();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return status;
}
