// A main window as the program has it, for the dialog tests: a frame with an
// empty panel that plays the main panel, the program state with the default
// channel map, real notices, a user and an answerer for the dialogs.
#pragma once

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>

#include "platform/notices.h"
#include "support/scratch_folder.h"
#include "ui/dialog_resource.h"
#include "ui/program_state.h"
#include "ui/resource_builder.h"
#include "ui/wx_notices.h"
#include "ui_driver.h"

namespace tunelark::testing {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        frame_ = new wxFrame(nullptr, wxID_ANY, "Tunelark");
        panel = new wxPanel(frame_);
        frame_->SetClientSize(ResourcePixelSize(*panel, PanelResource()));
        frame_->Show();
        ASSERT_TRUE(WaitFor([&] { return panel->IsShownOnScreen(); }));
        Settle(50);
        SetDefaultChannelMap(state.settings);
        state.panelWindow = panel;
        InstallNotices(&notices_);
        answerer = std::make_unique<DialogAnswerer>();
        answerer->watched = panel;
    }
    void TearDown() override {
        answerer.reset();
        InstallNotices(nullptr);
        delete frame_;
    }

    ProgramState state;
    wxPanel* panel = nullptr;
    std::unique_ptr<DialogAnswerer> answerer;
    User user;
    ScratchFolder scratch;

  private:
    wxFrame* frame_ = nullptr;
    WxNotices notices_;
};

}  // namespace tunelark::testing
