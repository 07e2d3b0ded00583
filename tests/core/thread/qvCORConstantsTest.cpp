#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qvCORConstants.h"

TEST(Constants, NamesOfTheLockFileAndTheShowMeMessage) {
    EXPECT_EQ(std::string(qvCOR::kLockFileName), "Quenvar.lock");
    EXPECT_EQ(std::string(qvCOR::kShowMeMessageName), "WM_QUENVAR_SHOWME");
}

// Pool threads draw from the one engine at once; under TSan this case shows whether every
// draw holds the engine's lock.
TEST(Constants, RandomEngineIsSharedSafelyBetweenThreads) {
    constexpr int kThreads = 8;
    constexpr int kDraws = 2000;
    std::vector<std::vector<std::uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i) {
                drawn[t].push_back(i % 2 == 0 ? qvCOR::randomNumber()
                                              : qvCOR::withRandomEngine([](std::mt19937& e) { return e(); }));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<std::uint32_t> distinct;
    for (const auto& values : drawn) distinct.insert(values.begin(), values.end());
    // A shared, locked engine hands out one sequence: practically no value repeats.
    EXPECT_GT(distinct.size(), static_cast<std::size_t>(kThreads * kDraws * 99 / 100));
}
