// The magnitudes of the refined analysis's windows from the sums of their
// hops. A window is a whole number of hops long and a new one begins every
// hop, so each hop's two sums (the sound times the cosine and the sine of the
// tables' first hop of entries) are taken once for every note, and a window's
// sums are its hops' sums, each turned by the angle its hop starts at in the
// window: the kernel then measures each sample once, not once a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tunelark {

class WindowFromHops {
  public:
    // Notes firstNote..firstNote+noteCount-1, in windows of hopsPerWindow hops
    // of `hop` samples, at sampleRate.
    WindowFromHops(std::int32_t sampleRate, int firstNote, int noteCount, int hop,
                   int hopsPerWindow);

    // Writes one magnitude a note of the window that begins at the hop whose
    // sums start at hopSums: for each hop, for each note, its cosine sum and
    // its sine sum; the hops lie one after the other.
    void Magnitudes(const float* hopSums, float* magnitudes) const;

    // How many floats one hop's sums take.
    std::size_t HopFloats() const { return 2 * static_cast<std::size_t>(notes_); }

  private:
    int notes_;
    int hopsPerWindow_;
    // For each hop of a window, for each note: the cosine and the sine of the
    // angle the hop starts at.
    std::vector<double> cosines_, sines_;
};

}  // namespace tunelark
