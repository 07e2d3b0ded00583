#pragma once
// qvUI::OneShotTimer: the single-shot timers of the pop-ups (a notification's display time, the
// torrent notice's short form), behind a small interface so tests fire them at will instead of
// waiting. qvUI::QtOneShotTimer is the real one (a QTimer on the owner's thread, the GUI thread).
#include <QTimer>

#include <boost/function.hpp>

namespace qvUI {

class OneShotTimer {
public:
    using Callback = boost::function<void()>;
    virtual ~OneShotTimer() = default;
    // (Re)starts the timer: after `ms` milliseconds `onTimeout` runs once, unless stopped first.
    virtual void start(int ms, const Callback& onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class QtOneShotTimer : public OneShotTimer {
public:
    QtOneShotTimer();
    void start(int ms, const Callback& onTimeout) override;
    void stop() override;
    bool isActive() const override;

private:
    QTimer timer_;
    Callback onTimeout_;
};

}  // namespace qvUI
