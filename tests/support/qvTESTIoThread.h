#pragma once
// An io_context run by one thread of its own for the life of the object (as the programs run
// theirs). The record of events the objects under test raise is qvTESTEventLog.h, included.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvTESTEventLog.h"

namespace qvTEST {

class IoThread {
public:
    IoThread() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
    ~IoThread() {
        work_.reset();
        io_.stop();
        thread_.join();
    }
    boost::asio::io_context& io() { return io_; }

    // Runs the step on the io thread and waits for it.
    template <typename Step>
    void runOnIo(Step step) {
        std::promise<void> done;
        boost::asio::post(io_, [&] {
            step();
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace qvTEST
