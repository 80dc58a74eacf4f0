#include "engine/refined/window_from_hops.h"

#include <cmath>

#include "engine/measure/measurement.h"

namespace tunelark {

WindowFromHops::WindowFromHops(std::int32_t sampleRate, int firstNote, int noteCount, int hop,
                               int hopsPerWindow)
    : notes_(noteCount), hopsPerWindow_(hopsPerWindow) {
    const auto size = static_cast<std::size_t>(hopsPerWindow) * static_cast<std::size_t>(notes_);
    cosines_.resize(size);
    sines_.resize(size);
    for (int b = 0; b < hopsPerWindow; ++b) {
        for (int n = 0; n < notes_; ++n) {
            // The tables' angle at entry i is i * step, as nearly as a float
            // holds it; the hop's own sums begin at entry 0.
            const double step = AngularStep(firstNote + n, sampleRate);
            const double angle = static_cast<double>(b) * hop * step;
            cosines_[static_cast<std::size_t>(b) * notes_ + n] = std::cos(angle);
            sines_[static_cast<std::size_t>(b) * notes_ + n] = std::sin(angle);
        }
    }
}

void WindowFromHops::Magnitudes(const float* hopSums, float* magnitudes) const {
    for (int n = 0; n < notes_; ++n) {
        double cosineSum = 0, sineSum = 0;
        for (int b = 0; b < hopsPerWindow_; ++b) {
            const float* sums = hopSums + b * HopFloats() + 2 * n;
            const double c = cosines_[static_cast<std::size_t>(b) * notes_ + n];
            const double s = sines_[static_cast<std::size_t>(b) * notes_ + n];
            // cos(a + i step) and sin(a + i step) over the hop's entries i.
            cosineSum += c * sums[0] - s * sums[1];
            sineSum += s * sums[0] + c * sums[1];
        }
        magnitudes[n] = static_cast<float>(std::sqrt(cosineSum * cosineSum + sineSum * sineSum));
    }
}

}  // namespace tunelark
