/*
 * Turns 30 daily totals into a bar graph scale: bytes become whole MB or GB, counts stay as they
 * are. Then fit() picks a round top near the range and pixels per unit for 175 pixels. barHeight
 * reads the result for each day.
 */
#include "qvUIGraphScale.h"

#include <algorithm>
#include <cmath>

namespace qvUI {

namespace {

void extremes(const std::array<int64_t, GraphScale::kDays>& raw, double& max, double& min, double& sum) {
    max = 0;
    min = 0;
    sum = 0;
    for (int64_t v : raw) {
        // Each value goes through uint64_t before it becomes a double, so d is never negative and
        // min, which starts at 0, stays 0.
        const double d = static_cast<double>(static_cast<uint64_t>(v));
        max = std::max(max, d);
        min = std::min(min, d);
        sum += d;
    }
}

}  // namespace

GraphScale GraphScale::ofBytes(const std::array<int64_t, kDays>& bytes) {
    GraphScale scale;
    extremes(bytes, scale.max, scale.min, scale.sum);
    // 2^30 bytes or more in the largest day switches to GB; for example, a max of 1.5 GiB gives
    // GB, and that day's value shifts down to 1.
    const bool gigabytes = scale.max >= 1073741824.0;
    const int shift = gigabytes ? 30 : 20;
    const double factor = std::ldexp(1.0, -shift);
    scale.unit = gigabytes ? Unit::GB : Unit::MB;
    for (int i = 0; i < kDays; ++i) {
        scale.values[i] = static_cast<double>(static_cast<uint64_t>(bytes[i]) >> shift);
    }
    scale.range = (scale.max - scale.min) * factor;
    scale.max *= factor;
    scale.fit();
    return scale;
}

GraphScale GraphScale::ofCounts(const std::array<int64_t, kDays>& counts) {
    GraphScale scale;
    extremes(counts, scale.max, scale.min, scale.sum);
    for (int i = 0; i < kDays; ++i) scale.values[i] = static_cast<double>(static_cast<uint64_t>(counts[i]));
    scale.range = scale.max - scale.min;
    scale.fit();
    return scale;
}

void GraphScale::fit() {
    if (!(range > 0)) return;  // all zero: log10(0) has no value, nothing to scale
    const double step = range / 6;
    // Example: a range of 700 gives step 116.7, e = 3, p = 1000, s = 1000 and top = 1000; a range
    // of 600 gives step 100, e = 2, s = 100 and top = 600, so 175/600 pixels per unit.
    const int e = static_cast<int>(std::ceil(std::log10(step)));
    const double p = e == 0 ? 1 : e < 0 ? 10 : std::pow(10.0, e);
    const double s = std::ceil(step / p) * p;
    top = std::ceil(range / s) * s;
    pixelsPerUnit = kHeight / top;
}

int GraphScale::barHeight(int i) const {
    if (!(range > 0) || !(max > 0)) return 0;
    return static_cast<int>((values[i] / max) * max * pixelsPerUnit);
}

}  // namespace qvUI
