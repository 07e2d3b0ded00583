#pragma once
// qvUI::MainThreadDispatcher: carries work from any thread to the thread that owns the
// dispatcher (always the GUI thread: every owner creates its dispatcher there).
//
//     dispatcher.post([this] { label->setText(...); });   // from a pool thread
//
// post() queues the callable on the owner's event loop (Qt's queued invocation, safe from any
// thread) and returns at once, also on the GUI thread itself: the callable runs on a later
// turn of the loop, never inside post(). Calls posted to one dispatcher run in posting order.
// An empty callable is dropped. A callable still queued when the dispatcher dies is discarded.
// The dispatcher catches nothing: posted work catches its own exceptions.
#include <QObject>

#include <boost/function.hpp>

namespace qvUI {

class MainThreadDispatcher : public QObject {
    Q_OBJECT
public:
    using Callback = boost::function<void()>;

    MainThreadDispatcher();
    ~MainThreadDispatcher() override;

    void post(const Callback& callback);

private slots:
    void onPost(boost::function<void()> callback);
};

}  // namespace qvUI
