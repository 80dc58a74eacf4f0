// The refined analysis: a second way from a sound to a MIDI file beside the
// program's own, made to get the notes right rather than to follow each beat.
// It measures the same single-frequency DFT, in windows an eighth of a second
// long advanced by a quarter of their length, takes each lower note's
// harmonics off the notes above it, sets the threshold from the loudest note
// of the last and the next second, starts a note again when its key is struck
// again, and stamps every note-on and note-off where the note began and ended,
// as shorter windows at the note's own frequency hear it.
// The file has the same format, channel map, programs, tempo and time base as
// the program's own analysis writes.
#pragma once

#include <string>

#include "engine/analysis_run.h"
#include "engine/settings.h"

namespace tunelark {

// Converts the wave at wavePath into the MIDI file midiPath. 1 when the whole
// sound was analysed and the file written (or there was no event to write); 0
// after the notice that says why in every other case. A stop ends the
// sounding notes and writes what was found, still giving 0.
int RunRefinedAnalysis(const AnalysisSettings& settings, EngineState& state,
                       const std::string& wavePath, const std::string& midiPath);

// The same run over a wave from another reader (8-bit mono PCM format fields
// and samples; its refusal is the source's own notice alone), its notes handed
// to output.
int RunRefinedAnalysisInto(const AnalysisSettings& settings, EngineState& state,
                           const WaveSource& loadWave, const MidiOutput& output);

}  // namespace tunelark
