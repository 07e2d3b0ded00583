#include "qvUIAboutController.h"

#include "qvUIAboutDialog.h"

namespace qvUI {

// Holds nothing: the dialog lives only for the call.
class AboutController::Impl {
public:
    void showAboutDialog() {
        AboutDialog dialog(nullptr);
        dialog.exec();
    }
};

AboutController::AboutController() : QObject(nullptr), impl_(std::make_shared<Impl>()) {}
AboutController::~AboutController() = default;

void AboutController::showAboutDialog() { impl_->showAboutDialog(); }

}  // namespace qvUI
