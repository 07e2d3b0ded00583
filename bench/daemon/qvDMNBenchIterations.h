#pragma once
// How many times a service benchmark repeats its measurement: QV_BENCH_ITERATIONS when it is a
// positive number, else the benchmark's own default.
#include <cstdlib>

namespace qvDMNBench {

inline int iterations(int fallback) {
    const char* text = std::getenv("QV_BENCH_ITERATIONS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : fallback;
}

}  // namespace qvDMNBench
