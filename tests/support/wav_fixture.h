// WAV files for tests of the conversion: canonical 44-byte PCM headers and
// sounds made of sine tones at the notes' frequencies.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace tunelark::testing {

inline void PutLittleEndian(std::string& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// A RIFF "WAVE" file with a 16-byte PCM format and the given data bytes.
inline std::string WavBytes(const std::vector<std::uint8_t>& data, std::uint32_t rate = 11025,
                            std::uint16_t bits = 8, std::uint16_t channels = 1) {
    std::string out = "RIFF";
    PutLittleEndian(out, static_cast<std::uint32_t>(36 + data.size() + data.size() % 2), 4);
    out += "WAVEfmt ";
    PutLittleEndian(out, 16, 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, channels, 2);
    PutLittleEndian(out, rate, 4);
    const std::uint32_t blockAlign = channels * ((bits + 7) / 8u);
    PutLittleEndian(out, rate * blockAlign, 4);
    PutLittleEndian(out, blockAlign, 2);
    PutLittleEndian(out, bits, 2);
    out += "data";
    PutLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
    out.append(data.begin(), data.end());
    if (data.size() % 2) out.push_back('\0');
    return out;
}

// 440 * 2^((note - 57) / 12) Hz: note 57 is 440 Hz.
inline double NoteHz(int note) {
    return 440.0 * std::pow(2.0, (note - 57) / 12.0);
}

// One tone of a melody: a note (-1: silence) for a number of samples.
struct Tone {
    int note;
    std::uint64_t samples;
};

// 8-bit unsigned samples of the tones one after the other, at amplitude 100.
inline std::vector<std::uint8_t> Melody(const std::vector<Tone>& tones, std::uint32_t rate) {
    std::vector<std::uint8_t> out;
    for (const Tone& t : tones) {
        const double step = 2 * std::numbers::pi * (t.note < 0 ? 0 : NoteHz(t.note)) / rate;
        for (std::uint64_t i = 0; i < t.samples; ++i) {
            const double v = t.note < 0 ? 0 : 100 * std::sin(step * static_cast<double>(i));
            out.push_back(static_cast<std::uint8_t>(std::lround(128 + v)));
        }
    }
    return out;
}

}  // namespace tunelark::testing
