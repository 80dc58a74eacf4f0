// The program's two dialog resources, as data: "FEN_PRINC" (the main panel)
// and "FEN_SETUP" (the setup dialog). Positions and sizes are in dialog units;
// every control keeps its id, which becomes its window id when the resource
// is built (see resource_builder.h). Controls are listed in creation order,
// which is also the keyboard's tab order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tunelark {

enum class ControlKind { Static, Edit, Button, DefaultButton, GroupBox, BlackFrame, VScrollBar };

// Style bits of a control.
enum ControlStyle : unsigned {
    kTabStop = 1u << 0,
    kGroupStart = 1u << 1,
    kBorder = 1u << 2,
    kCentred = 1u << 3,
    kNoAutoHScroll = 1u << 4,  // the edit does not scroll sideways while typing
};

struct ControlResource {
    ControlKind kind;
    int id;  // -1: no id of its own
    std::string text;
    int x, y, width, height;
    unsigned style = 0;
};

struct DialogResource {
    std::string name;
    std::string caption;  // empty: the window has no caption
    int fontPoints;       // size of the controls' text; 0: the system's size
    int x, y, width, height;
    std::vector<ControlResource> controls;
};

// Control ids of "FEN_PRINC".
namespace panel_id {
constexpr int kRecord = 101, kPlayWave = 102, kStop = 103, kSaveWave = 104, kOpenWave = 105;
constexpr int kWaveName = 106, kWaveTime = 107, kAnalyse = 108, kPlayMidi = 109;
constexpr int kSequencerPath = 110, kMidiName = 112, kCountdown = 113, kStopAnalysis = 114;
constexpr int kSetup = 115;
}  // namespace panel_id

// Control ids of "FEN_SETUP"; per channel i the id is the first id plus i.
namespace setup_id {
constexpr int kClose = 1;
constexpr int kFromEdit = 101, kToEdit = 117, kFromName = 133, kToName = 149;
constexpr int kProgramEdit = 169;
constexpr int kFilterBar = 165, kFilterValue = 166, kSustainValue = 185, kSustainBar = 186;
constexpr int kLoad = 167, kSave = 168, kTimeBase = 187, kTempo = 188;
}  // namespace setup_id

const DialogResource& PanelResource();  // "FEN_PRINC"
const DialogResource& SetupResource();  // "FEN_SETUP"
// The resource of that name, or nullptr.
const DialogResource* FindDialogResource(std::string_view name);

}  // namespace tunelark
