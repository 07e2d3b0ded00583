#pragma once
// Program-wide constants and process-wide objects of the core runtime.
//
// Everything here is safe to use from any static initialiser: the texts are constant-
// initialised, and the objects are function-local statics built on first use. The shared
// pool of worker threads is qvCOR::AsyncTaskThreadPool::instance() (qv_core_thread), built
// on first use the same way.
#include <cstdint>
#include <mutex>
#include <random>

namespace qvCOR {

// The client's name; also its folder under the machine-wide data folder
// (kLocalSystemApplicationSupportPath), which the service creates with the lock file in it.
inline constexpr const char* kClientName = "Quenvar VPN";

// The client's single-instance lock file, joined to kLocalSystemApplicationSupportPath.
inline constexpr const char* kLockFileName = "Quenvar.lock";

// The name under which a second client asks the running one to show its window.
inline constexpr const char* kShowMeMessageName = "WM_QUENVAR_SHOWME";

// The process-wide random engine (mt19937, seeded once with the low 32 bits of the time in
// seconds since 1970). Pool threads share it, so every use holds randomEngineMutex(); prefer
// withRandomEngine() or randomNumber(), which do.
std::mutex& randomEngineMutex();
std::mt19937& randomEngine();

// Runs f(engine) with the engine's lock held and returns its result.
template <typename F>
auto withRandomEngine(F&& f) -> decltype(f(std::declval<std::mt19937&>())) {
    std::lock_guard<std::mutex> lock(randomEngineMutex());
    return f(randomEngine());
}

// The engine's next 32-bit value.
std::uint32_t randomNumber();

}  // namespace qvCOR
