#pragma once
// qvJNY::ProbeClient: the test's end of the probe plugin's socket (qvJNYProbe.cpp): one command
// line out, one answer line back. One thread uses it.
#include <chrono>
#include <string>

namespace qvJNY {

class ProbeClient {
public:
    ProbeClient() = default;
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    // Connects to the probe's socket, trying until the time-out (the program may still start).
    bool connect(const std::string& socketPath, std::chrono::milliseconds timeout);
    void disconnect();
    bool connected() const { return fd_ >= 0; }
    // The answer to the command, or "(no probe)" when the program does not answer (it ended).
    std::string ask(const std::string& command);

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace qvJNY
