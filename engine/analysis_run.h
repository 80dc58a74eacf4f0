// The conversion from end to end: loads the wave, measures it in two passes,
// turns the second pass into note events and writes the MIDI file.
//
// Everything one conversion changes lives in its EngineState and the settings
// are only read, so conversions with their own states may run side by side on
// threads (each thread with its own boxes and analysis host).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/measure/measurement.h"
#include "engine/midi/note_events.h"
#include "engine/midi/track_buffers.h"
#include "engine/settings.h"
#include "engine/sound_files/wave_reader.h"

namespace tunelark {

// What the engine keeps between the steps of a conversion and from one
// conversion to the next: the analysis of the sound, the note states and the
// track buffers.
struct EngineState {
    AnalysisData analysis;
    NoteEvents noteEvents;
    TrackBuffers tracks;
    bool midiWritten = false;  // the last run wrote a MIDI file (also after a stop)
};

// The notice for settings the engine cannot use (only a setup file brings
// them): a filter outside 0..99, a time base other than 0 and 48..768 in steps
// of 24. Empty when the settings can be used.
std::string UnusableSettingsNotice(const AnalysisSettings& settings);

// Converts the wave at wavePath into the MIDI file midiPath. 1 when the second
// pass reached the end of the sound without a stop and the file was written
// (or there was no event to write); 0 in every other case, after the notice
// that says why. A stop in the first pass writes nothing; a stop in the second
// ends the sounding notes and writes what was found, still giving 0.
int RunAnalysis(const AnalysisSettings& settings, EngineState& state, const std::string& wavePath,
                const std::string& midiPath);

// Gives the wave to convert, or nullptr after the notices that say why it
// cannot be had. Called once, after the settings were found usable.
using WaveSource = std::function<std::unique_ptr<WaveData>()>;

// The 8-bit mono WAV file at wavePath as a source: nullptr after the notice
// "Can't open the tmp file" when it cannot be loaded.
WaveSource WaveFileSource(const std::string& wavePath);

// Takes the notes of a run in place of the MIDI file, with WriteMidiFile's
// contract: 1 when they were taken (or there was no event, after its notice),
// 0 after a notice; the run's own result follows from it. settings is the
// normalised map the run measured with.
using MidiOutput =
    std::function<int(TrackBuffers& tracks, const std::array<std::int16_t, kChannelCount>& used,
                      const AnalysisSettings& settings)>;

// The MIDI file at midiPath, written by WriteMidiFile.
MidiOutput MidiFileOutput(const std::string& midiPath);

// The same run over a wave from another reader (8-bit mono PCM format fields
// and samples; its refusal is the source's own notice alone), its notes handed
// to output.
int RunAnalysisInto(const AnalysisSettings& settings, EngineState& state,
                    const WaveSource& loadWave, const MidiOutput& output);

// The first steps every analysis shares. UsableSettings: the settings with a
// normalised channel map, or nothing after the notice of UnusableSettingsNotice.
// LoadWaveForAnalysis: the wave from the source in analysis.currentWave,
// accepted for measuring; false after the notice that says why not.
std::optional<AnalysisSettings> UsableSettings(const AnalysisSettings& settings);

// The end every analysis shares: the track buffers handed to output (as
// WriteMidiFile), state.midiWritten saying whether notes were taken.
int WriteFoundNotes(EngineState& state, const AnalysisSettings& settings, const MidiOutput& output);

// After "Silence or Chaos ???": explains whether the channel map takes no note
// the analysis measures or the sound had none that stood out.
void ExplainNothingHeard(const AnalysisSettings& settings);
bool LoadWaveForAnalysis(const AnalysisSettings& settings, AnalysisData& analysis,
                         const WaveSource& loadWave);

}  // namespace tunelark
