/*
 * Builds the layouts of the main panel and the setup dialog as plain tables, without creating a
 * window. Each table is made on the first call of its accessor and then shared read-only, and the
 * lookup by name hands out pointers to those same objects. The order of the entries matters as
 * much as their positions, since it is also the tab order.
 */
#include "ui/dialog_resource.h"

#include <cstdio>

namespace tunelark {
namespace {

using K = ControlKind;

// Tab goes from Open leftwards to Record, against the order on screen, because the buttons are
// listed that way. The small "stop" button has no tab stop. It fills the gap between the MIDI
// name, which ends at x 113, and the countdown, which starts at 131.
DialogResource MakePanelResource() {
    const unsigned status = kBorder;
    const unsigned centredStatus = kBorder | kCentred;
    return DialogResource{
        "FEN_PRINC",
        "",
        0,
        9,
        34,
        179,
        139,
        {
            {K::Static, panel_id::kWaveName, "", 7, 15, 116, 10, status},
            {K::Button, panel_id::kOpenWave, "Open", 143, 28, 28, 12, kTabStop},
            {K::Button, panel_id::kSaveWave, "Save", 109, 28, 28, 12, kTabStop},
            {K::Button, panel_id::kStop, "Stop", 75, 28, 28, 12, kTabStop},
            {K::Button, panel_id::kPlayWave, "Play", 41, 28, 28, 12, kTabStop},
            {K::Button, panel_id::kRecord, "Record", 7, 28, 28, 12, kTabStop},
            {K::Static, panel_id::kWaveTime, "", 130, 15, 41, 10, centredStatus},
            {K::GroupBox, -1, "Wave", 4, 5, 171, 40},
            {K::Static, panel_id::kMidiName, "", 7, 77, 106, 10, centredStatus},
            {K::Button, panel_id::kPlayMidi, "Play", 7, 99, 28, 12, kTabStop},
            {K::Button, panel_id::kAnalyse, "Analyse the wave and convert it to midi file", 5, 52,
             169, 12, kTabStop},
            {K::Static, panel_id::kCountdown, "", 131, 77, 40, 10, centredStatus},
            {K::GroupBox, -1, "MIDI", 4, 67, 171, 48},
            {K::Button, panel_id::kSetup, "Setup  of the analysis", 48, 121, 83, 12, kTabStop},
            {K::Button, panel_id::kStopAnalysis, "stop", 114, 77, 16, 10},
            {K::Edit, panel_id::kSequencerPath, "", 39, 99, 131, 12,
             kTabStop | kBorder | kNoAutoHScroll},
            {K::Static, -1, "path of the midi sequencer", 41, 90, 128, 8, kCentred},
        },
    };
}

// Two digits keep the labels equally long: channel 9 gives "MIDI channel 09 = from". Channels are
// counted from 0.
std::string ChannelLabel(int channel) {
    char text[32];
    std::snprintf(text, sizeof text, "MIDI channel %02d = from", channel);
    return text;
}

// Listed so that the tab stops come in the dialog's tab order: Close, the
// lowest-note edits, the highest-note edits, Load, Save, the program edits,
// the time base and the tempo.
DialogResource MakeSetupResource() {
    DialogResource r{"FEN_SETUP", "Setup for the analysis", 8, 19, 16, 254, 228, {}};
    // Appends to r, so the order of the calls below is the order of creation.
    auto add = [&r](ControlKind kind, int id, std::string text, int x, int y, int w, int h,
                    unsigned style = 0) {
        r.controls.push_back(ControlResource{kind, id, std::move(text), x, y, w, h, style});
    };
    const unsigned edit = kTabStop | kBorder;
    add(K::DefaultButton, setup_id::kClose, "Close", 220, 207, 31, 14, kTabStop);
    // Rows are 12 units apart, the height of an edit, so the edits touch. Channel 15 has its edit
    // at y 185, ending at 197, above the frame at 205.
    for (int i = 0; i < 16; ++i) {
        int row = 12 * i;
        add(K::Static, -1, ChannelLabel(i), 3, 7 + row, 77, 9);
        // The 16 ids of a column are consecutive and must not run into the next block: these take
        // 101 to 116, and kToEdit starts at 117.
        add(K::Edit, setup_id::kFromEdit + i, "", 82, 5 + row, 16, 12, edit);
        add(K::Static, setup_id::kFromName + i, "", 101, 7 + row, 22, 9);
    }
    // A loop of its own, because adding both edits in one loop would make Tab go across each row
    // instead of down the column.
    for (int i = 0; i < 16; ++i) {
        int row = 12 * i;
        add(K::Static, -1, "to", 128, 6 + row, 9, 9);
        add(K::Edit, setup_id::kToEdit + i, "", 138, 5 + row, 16, 12, edit);
        add(K::Static, setup_id::kToName + i, "", 157, 6 + row, 22, 9);
    }
    add(K::Button, setup_id::kLoad, "Load", 146, 207, 31, 14, kTabStop);
    add(K::Button, setup_id::kSave, "Save", 183, 207, 31, 14, kTabStop);
    for (int i = 0; i < 16; ++i) {
        int row = 12 * i;
        add(K::Static, -1, "prog", 188, 7 + row, 16, 9);
        // Takes ids 169 to 184, right between kSave (168) and kSustainValue (185).
        add(K::Edit, setup_id::kProgramEdit + i, "", 204, 5 + row, 16, 12, edit);
    }
    add(K::Static, -1, "Sustain", 227, 5, 24, 8, kCentred | kGroupStart);
    // The bar ends at y 79 and its value box starts at 80; the filter's pair below is stacked the
    // same way.
    add(K::VScrollBar, setup_id::kSustainBar, "", 235, 15, 9, 64);
    add(K::Static, setup_id::kSustainValue, "", 231, 80, 17, 10, kCentred | kBorder);
    add(K::Static, -1, "Filter", 230, 112, 19, 8, kCentred | kGroupStart);
    add(K::VScrollBar, setup_id::kFilterBar, "", 235, 122, 9, 64);
    add(K::Static, setup_id::kFilterValue, "", 231, 187, 17, 10, kCentred | kBorder);
    // Encloses the time base and tempo fields that follow: it spans y 205 to 223, and their edits
    // 208 to 220.
    add(K::BlackFrame, -1, "", 2, 205, 129, 18);
    add(K::Static, -1, "TimeBase :", 6, 210, 38, 9, kGroupStart);
    add(K::Edit, setup_id::kTimeBase, "", 47, 208, 23, 12, edit);
    add(K::Static, -1, "Tempo :", 73, 210, 28, 9, kGroupStart);
    add(K::Edit, setup_id::kTempo, "", 104, 208, 23, 12, edit);
    return r;
}

}  // namespace

const DialogResource& PanelResource() {
    // Built once, on first use; the reference stays valid until the program ends.
    static const DialogResource resource = MakePanelResource();
    return resource;
}

const DialogResource& SetupResource() {
    static const DialogResource resource = MakeSetupResource();
    return resource;
}

const DialogResource* FindDialogResource(std::string_view name) {
    // The comparison is exact, including letter case. The pointer returned refers to the shared
    // table, so the caller must not delete it.
    for (const DialogResource* r : {&PanelResource(), &SetupResource()})
        if (r->name == name) return r;
    return nullptr;
}

}  // namespace tunelark
