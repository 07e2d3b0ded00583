/*
 * Passes each connection-state slot on to the panel as the matching ConnectionStatusWidget state.
 * It re-emits the panel's buttonClicked as its own signal. Impl only keeps the panel pointer it
 * was given, and every slot dereferences it, so the panel must outlive the controller.
 */
#include "qvUIConnectionStatusController.h"

#include "qvUIConnectionStatusWidget.h"

namespace qvUI {

struct ConnectionStatusController::Impl {
    ConnectionStatusController* m_controller;
    ConnectionStatusWidget* m_widget;
};

ConnectionStatusController::ConnectionStatusController(ConnectionStatusWidget* widget, QObject* parent)
    : QObject(parent), impl_(std::make_shared<Impl>(Impl{this, widget})) {
    // A signal-to-signal connection: the click reaches this controller's listeners with no slot in
    // between.
    connect(widget, &ConnectionStatusWidget::buttonClicked, this, &ConnectionStatusController::buttonClicked);
}

ConnectionStatusController::~ConnectionStatusController() = default;

void ConnectionStatusController::connected() { impl_->m_widget->setState(ConnectionStatusWidget::Connected); }

void ConnectionStatusController::disconnecting() { impl_->m_widget->setState(ConnectionStatusWidget::Disconnecting); }

void ConnectionStatusController::disconnected() { impl_->m_widget->setState(ConnectionStatusWidget::Disconnected); }

void ConnectionStatusController::connecting() { impl_->m_widget->setState(ConnectionStatusWidget::Connecting); }

void ConnectionStatusController::cancelling() { impl_->m_widget->setState(ConnectionStatusWidget::Cancelling); }

}  // namespace qvUI
