#include "qvUINotificationWidget.h"

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QCloseEvent>
#include <QScreen>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

#include "qvUIActionGrowlWidget.h"
#include "qvUIGrowlWidget.h"

namespace qvUI {

NotificationWidget::Impl::Impl() {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(370);
    setMinimumHeight(60);
    setStyleSheet("QFrame {font-size: 13px;}");
}

void NotificationWidget::Impl::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (closeCallback) closeCallback();
}

namespace {

// Puts a top-level widget 20 px in from the bottom-right corner of the primary screen's available
// area (bottomRight() is the last pixel column and row).
void placeBottomRight(QWidget* widget) {
    const QPoint corner = QGuiApplication::primaryScreen()->availableGeometry().bottomRight();
    QRect rect = widget->rect();
    rect.moveTopLeft(QPoint(corner.x() - rect.width() - 20, corner.y() - rect.height() - 20));
    widget->setGeometry(rect);
}

// What the content draws, in the frame's coordinates: the rest of the frame is transparent and
// must neither be drawn nor catch clicks. The mask follows the pictures' own edges (their rounded
// corners); when nothing could be drawn it falls back to the content's child widgets.
QRegion contentMask(QWidget* frame, QWidget* content) {
    QImage image(frame->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    frame->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRegion region(QBitmap::fromImage(image.createAlphaMask(Qt::ThresholdAlphaDither)));
    if (!region.isEmpty()) return region;
    for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden()) region += QRect(content->mapTo(frame, child->pos()), child->size());
    }
    return region & frame->rect();
}

}  // namespace

NotificationWidget::NotificationWidget() : frame(new Impl, [](Impl* impl) { impl->deleteLater(); }) {}

NotificationWidget::Pointer NotificationWidget::create(const QString& title, const QString& details,
                                                       int priority) {
    Pointer popup(new NotificationWidget);
    auto* growl = new GrowlWidget;
    growl->setHeader(title);
    growl->setDetails(details);
    popup->content = growl;
    growl->setImage(priority == 2 ? ":/notification-red.png" : ":/notification-blue.png");
    popup->addContent(growl, popup->frame->width() - 41);
    return popup;
}

NotificationWidget::Pointer NotificationWidget::createAction(const QString& title, const QString& details,
                                                             const QString& buttonText, const QString& imagePath) {
    Pointer popup(new NotificationWidget);
    popup->frame->setFixedWidth(310);
    auto* action = new ActionGrowlWidget;
    action->setHeader(title);
    action->setDetails(details);
    action->setImage(imagePath);
    action->setButtonText(buttonText);
    popup->actionContent = action;
    popup->addContent(action, popup->frame->width() - 31);
    return popup;
}

void NotificationWidget::addContent(QWidget* widget, int closeX) {
    auto* layout = new QVBoxLayout(frame.get());
    layout->addWidget(widget);
    layout->setContentsMargins(0, 0, 0, 0);

    // An invisible hot spot over the close mark printed in the picture (":/test.png" does not exist).
    auto* closeButton = new QPushButton(QString(), frame.get());
    closeButton->setFixedSize(21, 21);
    closeButton->move(closeX, 5);
    closeButton->setFlat(true);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setStyleSheet(
        "QPushButton{background:url(:/test.png); border: none;                     background-repeat: no-repeat; "
        "margin: 0px; padding: 0px; font: 14pt; color: rgb(255, 255, 255)}");
    QObject::connect(closeButton, &QPushButton::clicked, frame.get(), &QWidget::close);

    placeBottomRight(frame.get());
    layout->activate();
    frame->setMask(contentMask(frame.get(), widget) + closeButton->geometry());
}

void NotificationWidget::show() { frame->show(); }

bool NotificationWidget::close() { return frame->close(); }

bool NotificationWidget::isVisible() const { return frame->isVisible(); }

QRect NotificationWidget::rect() const { return frame->rect(); }

void NotificationWidget::move(int x, int y) { frame->move(x, y); }

void NotificationWidget::setCloseCallback(const CloseCallback& callback) { frame->closeCallback = callback; }

}  // namespace qvUI
