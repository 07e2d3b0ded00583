#include "qvUIWelcomeController.h"

namespace qvUI {

// Holds only the way back to its controller.
class WelcomeController::Impl {
public:
    explicit Impl(WelcomeController* owner) : owner(owner) {}
    WelcomeController* owner;
};

WelcomeController::WelcomeController() : QObject(nullptr), impl_(new Impl(this)) {}

WelcomeController::~WelcomeController() = default;

}  // namespace qvUI
