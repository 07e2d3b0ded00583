#pragma once
// qvUI::NotificationWidget: one desktop pop-up in the bottom-right corner of the primary screen.
// Made only by the two factories: create() for a plain pop-up (qvUI::GrowlWidget: header,
// details, a blue or red picture), createAction() for one with an action button
// (qvUI::ActionGrowlWidget; the creator connects actionContent->actionBtnClicked()).
//
// The object owns a frameless, stay-on-top, translucent frame (Impl) that holds the content and
// an invisible 21 x 21 hot spot over the close mark printed in the picture. The frame keeps Qt's
// default height for a new top-level window: rect() is 370 x 480 (310 x 480 for an action
// pop-up) and the content draws at its top. Without a compositor a translucent window is drawn
// black and catches clicks, so the frame also carries a window mask over its content only.
//
// Lifecycle: a pop-up is created placed and hidden; show() shows it; close(), the hot spot or the
// notification manager's timer hides it, and every close runs the close callback once. Callers
// hold it by shared pointer; when the last one lets go the frame (with its content) is deleted
// on the next pass of the event loop (deleteLater), without a close event or callback.
// GUI thread only.
#include <QFrame>
#include <QObject>
#include <QRect>
#include <QString>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace qvUI {

class ActionGrowlWidget;
class GrowlWidget;

class NotificationWidget : public QObject {
public:
    using Pointer = boost::shared_ptr<NotificationWidget>;
    using CloseCallback = boost::function<void()>;
    class Impl;

    // Priority 2 gives the red picture, every other value the blue one.
    static Pointer create(const QString& title, const QString& details, int priority);
    static Pointer createAction(const QString& title, const QString& details, const QString& buttonText,
                                const QString& imagePath);

    void show();
    bool close();
    bool isVisible() const;
    QRect rect() const;
    void move(int x, int y);
    // Replaces any earlier callback; runs once per close of the frame.
    void setCloseCallback(const CloseCallback& callback);

    ActionGrowlWidget* actionContent = nullptr;  // the action pop-up's content, else null
    GrowlWidget* content = nullptr;              // the plain pop-up's content, else null
    boost::shared_ptr<Impl> frame;               // deleted with deleteLater after the last owner

private:
    NotificationWidget();
    void addContent(QWidget* widget, int closeX);
};

// The frame window: frameless, stay-on-top, translucent, 370 wide (310 for an action pop-up).
class NotificationWidget::Impl : public QFrame {
public:
    Impl();
    CloseCallback closeCallback;  // empty at first

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qvUI
