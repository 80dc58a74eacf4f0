/*
 * Shows the caller's settings in a modal dialog and edits them in place through a reference, with
 * no working copy. The constructor builds the controls, binds the events and then lets SetupWindow
 * fill them in. From there a bar writes its value into the settings as it moves, while typed text
 * stays in the edits until EndWith transfers it. The modal result tells RunSetupDialog whether a
 * setup file is to be loaded or saved once the dialog is gone.
 */
#include "ui/setup_dialog.h"

#include <wx/button.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/note_name.h"
#include "engine/setup_file.h"
#include "engine/value_rules.h"
#include "ui/dialog_resource.h"
#include "ui/file_name_dialog.h"
#include "ui/resource_builder.h"

namespace tunelark {
namespace {

using namespace setup_id;

// Every text is read as at most its first three characters.
constexpr int kReadLength = 3;
constexpr int kChannelTextLength = 3;
constexpr int kTimeBaseTextLength = 5;  // room for "milli"
constexpr int kTempoTextLength = 3;

// The bars count positions 1..kFilterRange and 1..kSustainRange from the top;
// wx counts from 0, so a wx position is one less.
constexpr int kFilterRange = 100;
constexpr int kSustainRange = 20;
constexpr int kPageStep = 10;

// A channel value of -1 means none and is shown as an empty edit.
std::string ChannelText(int value) {
    return value == -1 ? "" : std::to_string(value);
}
std::string NoteLabel(int value) {
    return value == -1 ? "" : NoteName(value);
}
// The value is shown by its 16 bits without a sign, so -1 would read 65535.
std::string Unsigned(std::int16_t value) {
    return std::to_string(static_cast<std::uint16_t>(value));
}

// Takes a position counted from 1 and forces it into the range. With a thumb of size 1, wx
// positions run from 0 to range - 1, so every counted position can be reached.
void PlaceThumb(wxScrollBar& bar, int position, int range) {
    bar.SetScrollbar(std::clamp(position, 1, range) - 1, 1, range, kPageStep);
}

int Position(const wxScrollBar& bar) {
    return bar.GetThumbPosition() + 1;
}

}  // namespace

SetupDialog::SetupDialog(wxWindow* parent, AnalysisSettings& settings) : settings_(settings) {
    const DialogResource& resource = SetupResource();
    // No system menu and no close box: the dialog ends through its buttons or Escape.
    Create(parent, wxID_ANY, wxString::FromUTF8(resource.caption), wxDefaultPosition, wxDefaultSize,
           wxCAPTION);
    SetClientSize(ResourcePixelSize(*this, resource));
    wxPoint origin = ConvertDialogToPixels(wxPoint(resource.x, resource.y));
    if (parent) origin = parent->ClientToScreen(origin);
    Move(origin);
    // The controls must exist before anything below, because Edit and Bar look them up by id and
    // use the result unchecked.
    BuildControls(*this, resource);

    for (int i = 0; i < kChannelCount; ++i) {
        Edit(kFromEdit + i).SetMaxLength(kChannelTextLength);
        Edit(kToEdit + i).SetMaxLength(kChannelTextLength);
        Edit(kProgramEdit + i).SetMaxLength(kChannelTextLength);
    }
    Edit(kTimeBase).SetMaxLength(kTimeBaseTextLength);
    Edit(kTempo).SetMaxLength(kTempoTextLength);
    // Steps by arrow, key or wheel set the thumb from code, which raises no scroll event in wx, so
    // each bar also gets a callback that takes its value.
    for (int bar : {kFilterBar, kSustainBar})
        MakeSteppingBar(Bar(bar), [this, bar] { TakeBarValue(bar); });

    // Scroll events travel up from the bars to the dialog, so one handler serves both and tells
    // them apart by id.
    Bind(wxEVT_SCROLL_TOP, &SetupDialog::EvVScroll, this);
    Bind(wxEVT_SCROLL_BOTTOM, &SetupDialog::EvVScroll, this);
    Bind(wxEVT_SCROLL_LINEUP, &SetupDialog::EvVScroll, this);
    Bind(wxEVT_SCROLL_LINEDOWN, &SetupDialog::EvVScroll, this);
    Bind(wxEVT_SCROLL_PAGEUP, &SetupDialog::EvVScroll, this);
    Bind(wxEVT_SCROLL_PAGEDOWN, &SetupDialog::EvVScroll, this);
    Bind(wxEVT_SCROLL_THUMBTRACK, &SetupDialog::EvVScroll, this);
    Bind(wxEVT_SCROLL_THUMBRELEASE, &SetupDialog::EvVScroll, this);
    Bind(wxEVT_SCROLL_CHANGED, &SetupDialog::EvVScroll, this);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(kSetupClosed); }, kClose);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(kSetupLoad); }, kLoad);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(kSetupSave); }, kSave);
    Bind(wxEVT_CHAR_HOOK, &SetupDialog::OnCharHook, this);
    // A close request from outside the buttons counts as Escape: the typed values are dropped.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(kSetupEscaped); });

    SetupWindow();
    FindWindow(kClose)->SetFocus();
}

void SetupDialog::SetupWindow() {
    // Works on the caller's settings before anything is shown, so its changes stay even when the
    // user leaves with Escape.
    NormaliseChannelMap(settings_);
    for (int i = 0; i < kChannelCount; ++i) {
        Edit(kFromEdit + i).ChangeValue(ChannelText(settings_.channelFrom[i]));
        SetLabelOf(kFromName + i, NoteLabel(settings_.channelFrom[i]));
        Edit(kToEdit + i).ChangeValue(ChannelText(settings_.channelTo[i]));
        SetLabelOf(kToName + i, NoteLabel(settings_.channelTo[i]));
        Edit(kProgramEdit + i).ChangeValue(ChannelText(settings_.channelProgram[i]));
    }
    // A time base of 0 is shown as a word, of which EditText later returns just "mil".
    Edit(kTimeBase).ChangeValue(settings_.timeBase == 0 ? "milli"
                                                        : std::to_string(settings_.timeBase));
    Edit(kTempo).ChangeValue(std::to_string(settings_.tempo));
    // The bars are inverted, with high values at the top: a filter of 30 gives position 70, which
    // is wx position 69. A filter of 100 gives position 0, which PlaceThumb raises to 1.
    PlaceThumb(Bar(kFilterBar), kFilterRange - settings_.filterPercent, kFilterRange);
    SetLabelOf(kFilterValue, Unsigned(settings_.filterPercent));
    PlaceThumb(Bar(kSustainBar), kSustainRange - settings_.sustainWindows, kSustainRange);
    SetLabelOf(kSustainValue, Unsigned(settings_.sustainWindows));
}

void SetupDialog::EvVScroll(wxScrollEvent& event) {
    // GTK has moved the thumb already; the bar's position is the new value.
    TakeBarValue(event.GetId());
}

// Reached from scroll events and from the stepping callback alike. It reads the thumb afresh, so
// taking the same position twice does no harm.
void SetupDialog::TakeBarValue(int id) {
    if (id == kFilterBar) {
        // Undoes the inversion: the top position 1 gives 99 and the bottom position 100 gives 0.
        settings_.filterPercent =
            static_cast<std::int16_t>(kFilterRange - Position(Bar(kFilterBar)));
        SetLabelOf(kFilterValue, Unsigned(settings_.filterPercent));
    } else if (id == kSustainBar) {
        // The bottom position 20 would give 0, so it is raised to 1; the two lowest positions
        // therefore both mean 1, and the top one means 19.
        int sustain = std::max(1, kSustainRange - Position(Bar(kSustainBar)));
        settings_.sustainWindows = static_cast<std::int16_t>(sustain);
        SetLabelOf(kSustainValue, Unsigned(settings_.sustainWindows));
    }
}

void SetupDialog::TransferToSettings() {
    for (int i = 0; i < kChannelCount; ++i) {
        settings_.channelFrom[i] = ChannelValueFromText(EditText(kFromEdit + i));
        settings_.channelTo[i] = ChannelValueFromText(EditText(kToEdit + i));
        settings_.channelProgram[i] = ChannelValueFromText(EditText(kProgramEdit + i));
    }
    settings_.timeBase = TimeBaseFromText(EditText(kTimeBase));
    settings_.tempo = TempoFromText(EditText(kTempo));
    // Must follow the loop, since it works on the whole map and the loop has just overwritten it
    // with raw typed values.
    NormaliseChannelMap(settings_);
}

// The transfer comes first so that the settings are complete when ShowModal returns to
// RunSetupDialog.
void SetupDialog::EndWith(SetupResult result) {
    TransferToSettings();
    EndModal(result);
}

// The hook sees a key before the focused control does, so Escape and Enter work from inside an
// edit. Keys not handled here must be skipped, or typing would stop working.
void SetupDialog::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_ESCAPE:
            EndModal(kSetupEscaped);
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            // Enter presses Close, unless a button has the focus: that one presses itself.
            if (!dynamic_cast<wxButton*>(FindFocus())) {
                EndWith(kSetupClosed);
                return;
            }
            break;
    }
    event.Skip();
}

// The id must belong to an edit that BuildControls made: neither a missing control nor another
// kind is detected. Bar and SetLabelOf rely on the same rule.
wxTextCtrl& SetupDialog::Edit(int id) {
    return *static_cast<wxTextCtrl*>(FindWindow(id));
}

wxScrollBar& SetupDialog::Bar(int id) {
    return *static_cast<wxScrollBar*>(FindWindow(id));
}

void SetupDialog::SetLabelOf(int id, const std::string& text) {
    static_cast<wxStaticText*>(FindWindow(id))->SetLabelText(wxString::FromUTF8(text));
}

// The cut counts characters, not bytes, so the UTF-8 result can be longer than three bytes.
std::string SetupDialog::EditText(int id) {
    return Edit(id).GetValue().Left(kReadLength).utf8_string();
}

int RunSetupDialog(wxWindow* parent, ProgramState& state) {
    int result;
    {
        // The inner block destroys the dialog before a file dialog opens, which also lets its
        // TroughClicksPage member put the toolkit's setting back.
        SetupDialog dialog(parent, state.settings);
        result = dialog.ShowModal();
    }
    if (result == kSetupLoad) LoadSetup(state);
    // The settings already hold the typed values here, because the Save button ended the dialog
    // through EndWith.
    if (result == kSetupSave) SaveSetup(state);
    return result;
}

void LoadSetup(ProgramState& state) {
    std::string name;
    // An accepted but empty name is treated like a cancel, so the stored name survives.
    if (!ChooseFileName(name, false, FileKind::Setup, state.panelWindow) || name.empty()) return;
    state.setupFileName = name;
    LoadSetupFile(state.settings, state.setupFileName);
}

void SaveSetup(ProgramState& state) {
    // Starts from the last setup file's name, whereas LoadSetup starts from an empty one. The copy
    // keeps the stored name untouched until the choice is confirmed.
    std::string name = state.setupFileName;
    if (!ChooseFileName(name, true, FileKind::Setup, state.panelWindow) || name.empty()) return;
    state.setupFileName = name;
    SaveSetupFile(state.settings, state.setupFileName);
}

}  // namespace tunelark
