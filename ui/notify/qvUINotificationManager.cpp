#include "qvUINotificationManager.h"

#include <list>
#include <utility>

#include "qvUIWindowTasks.h"

namespace qvUI {

class NotificationManager::Impl : public QObject {
public:
    explicit Impl(std::unique_ptr<OneShotTimer> displayTimer) : timer(std::move(displayTimer)) {}

    struct Entry {
        NotificationWidget::Pointer popup;
        int displayMs;
    };

    void showNext() {
        if (timer->isActive() || queue.empty()) return;
        Entry entry = queue.front();
        queue.pop_front();
        onScreen = entry.popup;
        onScreen->show();
        timer->start(entry.displayMs, [this] { onTick(); });
    }

    void onTick() {
        timer->stop();
        if (onScreen) onScreen->close();  // runs onClosed
    }

    // The close callback of every queued pop-up. Only the one on screen moves the queue on: a
    // queued pop-up closed by its owner before its turn must not start a second display.
    void onClosed(const NotificationWidget* popup) {
        if (popup != onScreen.get()) return;
        timer->stop();
        onScreen.reset();
        showNext();
    }

    std::unique_ptr<OneShotTimer> timer;
    std::list<Entry> queue;
    NotificationWidget::Pointer onScreen;
    // The pop-ups' close callbacks reach the manager through it; closed by the destructor, so a
    // pop-up that outlives the manager closes without reaching it.
    WindowTasks tasks;
};

NotificationManager::NotificationManager(std::unique_ptr<OneShotTimer> displayTimer)
    : impl_(new Impl(displayTimer ? std::move(displayTimer) : std::make_unique<QtOneShotTimer>())) {}

NotificationManager::~NotificationManager() {
    impl_->tasks.close();
    impl_->timer->stop();
}

void NotificationManager::show(const NotificationWidget::Pointer& popup, int displayMs) {
    if (suppressed_ || !popup) return;
    impl_->queue.push_back({popup, displayMs});
    Impl* const impl = impl_.get();
    const NotificationWidget* raw = popup.get();
    popup->setCloseCallback(impl->tasks.whileOpen([impl, raw] { impl->onClosed(raw); }));
    impl_->showNext();
}

void NotificationManager::cancelAll() {
    if (suppressed_) return;
    impl_->queue.clear();
    impl_->timer->stop();
    NotificationWidget::Pointer onScreen = std::move(impl_->onScreen);
    impl_->onScreen.reset();
    if (onScreen && onScreen->isVisible()) onScreen->close();
}

void NotificationManager::setSuppressed(bool suppressed) { suppressed_ = suppressed; }

}  // namespace qvUI
