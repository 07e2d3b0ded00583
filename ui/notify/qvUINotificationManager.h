#pragma once
// qvUI::NotificationManager: shows the client's desktop pop-ups one at a time. Callers hand it a
// pop-up and a display time; it queues them in arrival order, shows the first, closes it when
// its time is up, and shows the next as soon as the one on screen closes for any reason (its
// time, its close mark, cancelAll).
//
//   idle     (timer stopped, nothing on screen) --show--> showing
//   showing  (timer running, one pop-up on screen, 0..n queued) --close--> next queued, or idle
//
// The suppress flag freezes the manager while an action pop-up waits for the user: show() drops
// the pop-up and cancelAll() does nothing. It closes nothing and brings nothing back.
// Owned by the application object; GUI thread only. A pop-up that outlives the manager closes
// without reaching it.
#include <QObject>

#include <memory>

#include "qvUINotificationWidget.h"
#include "qvUIOneShotTimer.h"

namespace qvUI {

class NotificationManager : public QObject {
public:
    // The display timer defaults to a real one; tests pass their own.
    explicit NotificationManager(std::unique_ptr<OneShotTimer> displayTimer = nullptr);
    ~NotificationManager() override;

    void show(const NotificationWidget::Pointer& popup, int displayMs);
    void cancelAll();
    void setSuppressed(bool suppressed);
    bool isSuppressed() const { return suppressed_; }

    class Impl;

private:
    bool suppressed_ = false;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvUI
