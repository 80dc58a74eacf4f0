// The window tests' entry: lists the tests without a display, starts wx for
// the run, and turns any wx assertion into a test failure instead of a box.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

#include "ui_driver.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion " << cond << " in " << func << ": " << msg;
}

}  // namespace

// The system's GUI libraries keep caches for the life of the process (fonts,
// types, themes): the leak checker is told to ignore allocations made inside
// them, and still sees everything that our code and wx leak. The plugins ALSA
// loads when the main panel's tests open the sound device keep a few blocks of
// their start-up code; they have no frame pointers, so only the slow unwinder
// sees that those blocks come from ALSA's loader.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libX11.so\n"
           "leak:libatk-1.0.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:snd_dlopen\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "no display: the window tests are skipped\n");
        return RUN_ALL_TESTS();
    }
    wxSetAssertHandler(FailOnAssert);
    tunelark::testing::SetHasDisplay(true);
    int status = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
