#pragma once
// qvDMN::Application: the core of the service program. It owns the program's identity and
// start-up object, the io_context on which all client traffic runs, the message server for
// the clients and the VPN runner. It serves the clients on a worker thread of its own,
// performs every command a client sends, broadcasts the runner's events to every client as
// notifications (but an update's outcome, events 6 and 7, which goes to the client that asked
// for it alone), and stops or cancels the VPN when the last client goes.
//
// States (transitions in qvDMNApplication.cpp, all under the state lock):
//   Stopped (3)   construction, end of a run        -> Starting (start)
//   Starting (0)  the worker thread is launched     -> Running (run begins), Stopping (stop)
//   Running (1)   the message server serves         -> Stopping (stop), Stopped (run ends)
//   Stopping (2)  the server is being torn down     -> Stopped (run ends)
// A stop while Starting is honoured: the run ends before it serves anyone.
//
// Threads: the service control thread calls start and stop; the worker thread runs the
// io_context (accepting, reading, every command's perform, the last-client rule); VPN events
// arrive on the runner's threads and are handed to the message server, which posts them to
// the worker. The state lock guards only the state, the worker thread and the server pointer;
// nothing waits while holding it. The destructor stops a running application and joins the
// worker.
#include <memory>
#include <string>

namespace qvDMN {

class Application {
public:
    explicit Application(const std::string& name);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Launches the worker thread when stopped and returns once it listens for clients on the
    // client port (or a stop came first). Throws std::runtime_error when the port cannot be
    // listened on: the service must not report itself running then.
    void start();
    // Tears the message server down (which stops or cancels a VPN through the last-client
    // rule) and stops the io_context; returns without waiting for the worker thread.
    void stop();

    // Where the service logs, for a person: the log file, or the log configuration file that
    // chose another place.
    std::string logPlace() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvDMN
