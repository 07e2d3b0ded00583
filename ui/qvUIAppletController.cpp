/*
 * Keeps one open flag in the shared Impl: show sets it, hide and onDialogClosed clear it, and each
 * emits windowOpened with the new value even when the flag did not change. statusController always
 * gives null here.
 */
#include "qvUIAppletController.h"


namespace qvUI {

struct AppletController::Impl {
    bool open = false;
};

AppletController::AppletController(QObject* parent) : QObject(parent), impl_(std::make_shared<Impl>()) {}

AppletController::~AppletController() = default;

QObject* AppletController::statusController() const { return nullptr; }

bool AppletController::isOpen() const {
    return impl_->open;
}

void AppletController::show() {
    impl_->open = true;
    emit windowOpened(true);
}

void AppletController::hide() {
    impl_->open = false;
    emit windowOpened(false);
}

void AppletController::onDialogClosed() {
    impl_->open = false;
    emit windowOpened(false);
}

}  // namespace qvUI
