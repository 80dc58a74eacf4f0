// The checks made before a conversion may write its MIDI file, so that no file
// of the user's is replaced by mistake: never the input itself (the same file
// by device and inode, also through a link), and never an existing file that
// is not a MIDI file (it does not begin with "MThd") unless the user asked for
// it with --force. An empty file holds nothing to lose and may be replaced.
#pragma once

#include <string>

namespace tunelark::cli {

// Empty when output may be written for input; else why not, as the end of a
// line "tunelark-convert: OUTPUT: ...". "-" (standard input or output) is
// never the same file as another.
std::string OutputRefusal(const std::string& input, const std::string& output, bool force);

}  // namespace tunelark::cli
