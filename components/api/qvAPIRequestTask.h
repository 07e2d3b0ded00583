#pragma once
// qvAPI::RequestTask<T>: runs one public request object T on the shared pool.
//
// T offers setTask(qvCOR::AsyncTask*) and perform(). The constructor hands the task to the
// request, so cancelling the task (or stopping the pool) aborts the transfer. run() performs
// the request and then raises `finished` with it on the pool thread, whatever the outcome
// (the request's status tells it: perform never throws, a step that threw ends as a failed
// status); slots that touch the user interface hand over to the GUI
// thread themselves. The task keeps the request alive as long as the task lives.
#include <boost/signals2/signal.hpp>
#include <memory>

#include "qvCORAsyncTask.h"

namespace qvAPI {

template <class T>
class RequestTask : public qvCOR::AsyncTask {
public:
    using Signal = boost::signals2::signal<void(T&)>;

    Signal finished;

    explicit RequestTask(std::shared_ptr<T> request) : request_(std::move(request)) { request_->setTask(this); }

    void run() override {
        request_->perform();
        finished(*request_);
    }

    const std::shared_ptr<T>& request() const { return request_; }

private:
    std::shared_ptr<T> request_;
};

}  // namespace qvAPI
