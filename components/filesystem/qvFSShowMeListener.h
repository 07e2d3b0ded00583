#pragma once
// qvFS::ShowMeListener: the running client's end of the show-me message (qvFSShowMe.h).
// While it lives, a thread of its own accepts requests one at a time and calls the handler
// for each valid one, on that thread: a client with a GUI hands the call to its GUI thread
// itself (a queued Qt call). Destruction stops and joins the thread; the handler is not
// called after the destructor returns.
//
// Made and destroyed on one thread (the client's main thread). When the name is taken (a
// copy of this user already listens, or someone squats the name) it logs a warning and does
// not listen; the client works on without the message.
#include <functional>
#include <memory>
#include <string>

namespace qvFS {

class ShowMeListener {
public:
    explicit ShowMeListener(std::function<void()> onShowMe);  // qvCOR::kShowMeMessageName
    ShowMeListener(std::function<void()> onShowMe, const std::string& messageName);
    ~ShowMeListener();
    ShowMeListener(const ShowMeListener&) = delete;
    ShowMeListener& operator=(const ShowMeListener&) = delete;

    bool isListening() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvFS
