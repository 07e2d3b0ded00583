#pragma once
// How many times a service benchmark repeats its measurement: QV_BENCH_ITERATIONS (or another
// variable a benchmark names for one of its kinds) when it is a positive number, else the
// benchmark's own default.
#include <cstdlib>

namespace qvDMNBench {

inline int iterations(int fallback, const char* variable = "QV_BENCH_ITERATIONS") {
    const char* text = std::getenv(variable);
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : fallback;
}

}  // namespace qvDMNBench
