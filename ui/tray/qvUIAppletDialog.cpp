#include "qvUIAppletDialog.h"

#include <QBitmap>
#include <QImage>
#include <QMouseEvent>
#include <QShortcut>

#include "qvUIConnectionStatusWidget.h"
#include "ui_qvUIAppletDialog.h"

namespace qvUI {

AppletDialog::AppletDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AppletDialog) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositor a translucent window's transparent parts are drawn black: the mask
    // keeps the window to its backgrounds' shape (all states share it, rounded corners).
    const QImage shape(":/desktop-disconnected-bckg.png");
    if (!shape.isNull()) setMask(QBitmap::fromImage(shape.createAlphaMask(Qt::ThresholdAlphaDither)));
    auto* close = new QShortcut(QKeySequence::Close, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QDialog::reject);
    connect(ui->m_connectionStatus, &ConnectionStatusWidget::closeClicked, this, &AppletDialog::onCloseClicked);
    // Each call replaces the flags: what stays is a window without frame or title bar.
    setWindowFlags(Qt::CustomizeWindowHint);
    setWindowFlags(Qt::FramelessWindowHint);
}

AppletDialog::~AppletDialog() { delete ui; }

ConnectionStatusWidget* AppletDialog::connectionStatusWidget() const { return ui->m_connectionStatus; }

void AppletDialog::onCloseClicked() { reject(); }

void AppletDialog::mousePressEvent(QMouseEvent* event) {
    const QPoint offset = isWindow() ? event->globalPos() - pos() : event->pos();
    m_dragOffsetX = offset.x();
    m_dragOffsetY = offset.y();
    event->accept();
}

void AppletDialog::mouseMoveEvent(QMouseEvent* event) {
    const QPoint offset(m_dragOffsetX, m_dragOffsetY);
    if (isWindow()) {
        if (m_dragOffsetX != 0 && m_dragOffsetY != 0) move(event->globalPos() - offset);
    } else {
        move(mapToParent(event->pos() - offset));
    }
    event->accept();
}

void AppletDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_dragOffsetX = 0;
    m_dragOffsetY = 0;
    event->accept();
}

}  // namespace qvUI
