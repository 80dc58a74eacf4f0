// Reads a MIDI file back with python3-mido (tests/tools/read_midi.py), a reader
// we did not write, run by Debian's own interpreter.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace tunelark::testing {

struct MidoNote {
    int channel = 0, key = 0, velocity = 0;
    double start = 0, end = -1;  // seconds; end -1 while still sounding
};

struct MidoTrack {
    double length = 0;  // seconds to the last event
    std::string name;
};

struct MidoReading {
    bool readable = false;
    std::string output;  // what the reader printed, for failure messages
    int type = -1;
    int division = 0;
    long tempo = 0;
    std::vector<MidoTrack> tracks;
    std::vector<MidoNote> notes;
    int aftertouch = 0;
};

inline MidoReading ReadWithMido(const std::string& path) {
    MidoReading r;
    const std::string command =
        "/usr/bin/python3 '" TUNELARK_SOURCE_DIR "/tests/tools/read_midi.py' '" + path + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        r.output.append(chunk, n);
    r.readable = ::pclose(pipe) == 0;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "type") in >> r.type;
        if (what == "division") in >> r.division;
        if (what == "tempo") in >> r.tempo;
        if (what == "aftertouch") in >> r.aftertouch;
        if (what == "track") {
            MidoTrack t;
            in >> t.length >> std::ws;
            std::getline(in, t.name);
            r.tracks.push_back(t);
        }
        if (what == "note") {
            MidoNote note;
            std::string end;
            in >> note.channel >> note.key >> note.velocity >> note.start >> end;
            note.end = end == "-" ? -1 : std::stod(end);
            r.notes.push_back(note);
        }
    }
    return r;
}

}  // namespace tunelark::testing
