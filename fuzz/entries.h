// The ways untrusted bytes enter the program, as entry points that take the
// bytes from memory: the fuzz targets call them with generated inputs and the
// replay test with every input kept under tests/fuzz/regressions/. Each entry
// works in a private temporary folder, never on the user's files, and aborts
// when the program breaks one of its promises about bad input (a crash or an
// out-of-bounds access is found by the sanitizers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tunelark::fuzz {

// The WAV reader, from memory and from a file holding the same bytes.
void FeedWaveReader(const std::uint8_t* data, std::size_t size);

// The setup-file loader on a file holding the bytes; a complete load is saved
// and loaded again.
void FeedSetupFile(const std::uint8_t* data, std::size_t size);

// The command-line converter's reader of every sound format libsndfile reads,
// on a file holding the bytes.
void FeedAnyFormat(const std::uint8_t* data, std::size_t size);

// A whole conversion, by the program's own analysis or the refined one: the
// first bytes choose the settings and the analysis, the rest is the WAV file. Inputs longer than
// kConversionInputLimit are passed over, so that one run stays short.
constexpr std::size_t kConversionInputLimit = 24 * 1024;
void FeedConversion(const std::uint8_t* data, std::size_t size);

}  // namespace tunelark::fuzz
