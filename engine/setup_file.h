// Setup files: the settings as 104 bytes of little-endian 16-bit fields
// (channelFrom[16], channelTo[16], channelProgram[16], filterPercent,
// sustainWindows, timeBase, tempo). Failures are shown in the file error box.
#pragma once

#include <string>

#include "engine/settings.h"

namespace tunelark {

// Reads the file into settings field by field. A file that cannot be opened
// shows its path and changes nothing; a short file shows "Read Error" and
// keeps what was read; a complete read normalises the channel map. True only
// after a complete read.
bool LoadSetupFile(AnalysisSettings& settings, const std::string& path);

// Writes the settings. A file that cannot be created shows its path; a failed
// write shows "Write Error". An earlier file of that name is replaced only by a
// complete new one.
void SaveSetupFile(const AnalysisSettings& settings, const std::string& path);

}  // namespace tunelark
