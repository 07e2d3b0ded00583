/*
 * Backs the shared random engine: one mutex and one mt19937, each built on first use, the engine
 * seeded once from the clock, and randomNumber drawing one value under the lock.
 */
#include "qvCORConstants.h"

#include <ctime>

namespace qvCOR {

std::mutex& randomEngineMutex() {
    static std::mutex mutex;
    return mutex;
}

std::mt19937& randomEngine() {
    static std::mt19937 engine(static_cast<std::uint32_t>(std::time(nullptr) & 0xFFFFFFFFu));
    return engine;
}

std::uint32_t randomNumber() {
    return withRandomEngine([](std::mt19937& engine) { return static_cast<std::uint32_t>(engine()); });
}

}  // namespace qvCOR
