/*
 * Keeps one applet dialog and its panel's controller for the controller's whole life. It also
 * keeps a position, taken when hide is called or when the dialog finishes by itself. show restores
 * that position only while the window is off screen. Each show, hide and close emits windowOpened.
 */
#include "qvUIAppletController.h"

#include "qvUIAppletDialog.h"
#include "qvUIConnectionStatusController.h"
#include "qvUIConnectionStatusWidget.h"

namespace qvUI {

struct AppletController::Impl {
    // The order of the fields matters here: dialog is declared before status, so it is already
    // built when status takes its panel widget.
    explicit Impl(AppletController* owner)
        : controller(owner), status(std::make_unique<ConnectionStatusController>(dialog.connectionStatusWidget())) {}

    void rememberPosition() { position = dialog.pos(); }
    // (0, 0) stands for no position, so a window left exactly at the screen's origin reopens where
    // the system puts it.
    bool hasPosition() const { return position.x() != 0 || position.y() != 0; }

    AppletController* controller;
    AppletDialog dialog;
    std::unique_ptr<ConnectionStatusController> status;
    QPoint position;
};

AppletController::AppletController(QObject* parent) : QObject(parent), impl_(std::make_shared<Impl>(this)) {
    // The dialog's rejects (close buttons, shortcut) end in finished, which saves the position as
    // hide does.
    connect(&impl_->dialog, &QDialog::finished, this, &AppletController::onDialogClosed);
}

AppletController::~AppletController() = default;

ConnectionStatusController* AppletController::connectionStatusController() const { return impl_->status.get(); }

QObject* AppletController::statusController() const { return impl_->status.get(); }

AppletDialog* AppletController::dialog() const { return &impl_->dialog; }

QPoint AppletController::rememberedPosition() const { return impl_->position; }

bool AppletController::isOpen() const { return impl_->dialog.isVisible(); }

void AppletController::show() {
    AppletDialog& dialog = impl_->dialog;
    // A window already on screen keeps its place and flags (setting flags would hide it).
    if (!dialog.isVisible()) {
        dialog.setWindowFlags(Qt::CustomizeWindowHint);
        dialog.setWindowFlags(Qt::FramelessWindowHint);
        if (impl_->hasPosition()) dialog.move(impl_->position);
    }
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    emit windowOpened(true);
}

void AppletController::hide() {
    // The position is read while the window is still shown, before it hides.
    impl_->rememberPosition();
    impl_->dialog.hide();
    emit windowOpened(false);
}

void AppletController::onDialogClosed() {
    impl_->rememberPosition();
    emit windowOpened(false);
}

}  // namespace qvUI
