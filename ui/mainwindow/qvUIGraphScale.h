#pragma once
// qvUI::GraphScale: the vertical scale of the main window's 30-day bar graphs (usage and ad
// tracker), 175 pixels high in six steps.
//
//     max, min  = the largest and smallest of 0 and the values; sum = their sum
//     usage     : max >= 2^30 bytes -> whole GB (each value >> 30), else whole MB (>> 20);
//                 range and max are the unconverted figures scaled by 2^-30 or 2^-20
//     ad tracker: the counts as they are, range = max - min
//     step = range / 6, e = ceil(log10(step)), p = 10^e (1 for e = 0, 10 for e < 0)
//     s = ceil(step / p) * p, top = ceil(range / s) * s, pixelsPerUnit = 175 / top
//
// A range of 0 (every new user: all counts 0) has no logarithm: then top and pixelsPerUnit
// stay 0 and the graph draws no bars.
#include <QString>

#include <array>
#include <cstdint>

namespace qvUI {

struct GraphScale {
    static constexpr int kDays = 30;
    static constexpr double kHeight = 175;
    enum class Unit { None, MB, GB };

    std::array<double, kDays> values{};  // in whole units (MB or GB for usage)
    Unit unit = Unit::None;
    double max = 0;
    double min = 0;
    double sum = 0;
    double range = 0;
    double top = 0;
    double pixelsPerUnit = 0;

    // The usage graph's scale of 30 byte counts.
    static GraphScale ofBytes(const std::array<int64_t, kDays>& bytes);
    // The ad-tracker graph's scale of 30 counts.
    static GraphScale ofCounts(const std::array<int64_t, kDays>& counts);
    // The bar height of day i in pixels (0 when there is no range).
    int barHeight(int i) const;

private:
    void fit();
};

}  // namespace qvUI
