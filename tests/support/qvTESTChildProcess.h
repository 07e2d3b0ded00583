#pragma once
// A program a test starts and must see end: the OpenVPN rig's servers, a client OpenVPN, the
// ip and openssl commands. Started with posix_spawnp (safe in a threaded test program); the
// object owns the process: its destructor ends a process still running (SIGTERM, then
// SIGKILL after the grace time) and reaps it, so no test leaves a process behind.
//
// Not thread-safe: one thread starts, waits for and ends the process.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qvTEST {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (searched in PATH) with standard output and error appended to outputFile
    // (discarded when empty). False with error() set when it cannot start.
    bool start(const std::vector<std::string>& argv, const std::string& outputFile = "");

    pid_t pid() const { return pid_; }
    // True while the process has not ended (reaps it when it has).
    bool running();
    // Waits up to the time-out for the end. True when it ended; exitCode() then tells how
    // (the exit status, or 128 plus the signal's number).
    bool wait(std::chrono::milliseconds timeout);
    int exitCode() const { return exitCode_; }
    // Sends the signal when the process still runs.
    void signal(int number);
    // SIGTERM, waits the grace time, then SIGKILL; reaps the process.
    void terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));
    const std::string& error() const { return error_; }

    // Runs a command to its end and returns its exit code (-1 when it could not start or was
    // still running after the time-out, then killed). Output (standard output and error
    // together) goes to *output when given.
    static int run(const std::vector<std::string>& argv, std::string* output = nullptr,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    int exitCode_ = -1;
    std::string error_;
};

}  // namespace qvTEST
