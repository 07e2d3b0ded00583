/*
 * Registered clean-ups wait in one function-local static list until the environment's TearDown
 * runs them, taking each from the back so the last added runs first.
 */
#include "qvTESTProgramEnd.h"

#include <vector>

namespace qvTEST {
namespace {

std::vector<std::function<void()>>& cleanUps() {
    static std::vector<std::function<void()>> all;
    return all;
}

class ProgramEnd : public ::testing::Environment {
public:
    void TearDown() override {
        auto& all = cleanUps();
        while (!all.empty()) {
            // Moved out and popped before the call, so a clean-up that registers another one does
            // not disturb the loop, and the new one runs next.
            const std::function<void()> cleanUp = std::move(all.back());
            all.pop_back();
            cleanUp();
        }
    }
};

}  // namespace

void atProgramEnd(std::function<void()> cleanUp) { cleanUps().push_back(std::move(cleanUp)); }

::testing::Environment* programEndEnvironment() { return new ProgramEnd; }

}  // namespace qvTEST
