#pragma once
// qvJNY::ProbeClient: the test's end of the probe plugin's socket (qvJNYProbe.cpp): one command
// line out, one answer line back. The probe answers on the program's GUI thread, which may be
// busy for a while (starting up, on a loaded machine): an answer that has not come in time is
// owed, not lost, and the next question skips it before it reads its own. One thread uses it.
#include <chrono>
#include <string>

namespace qvJNY {

class ProbeClient {
public:
    // `answerTime`: how long a question waits for its answer before it is owed.
    explicit ProbeClient(std::chrono::milliseconds answerTime = std::chrono::seconds(10)) : answerTime_(answerTime) {}
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    // Connects to the probe's socket, trying until the time-out (the program may still start).
    bool connect(const std::string& socketPath, std::chrono::milliseconds timeout);
    void disconnect();
    bool connected() const { return fd_ >= 0; }
    // The answer to the command; "(no answer yet)" when it has not come in time (the link stays),
    // "(no probe)" when the program does not answer (it ended).
    std::string ask(const std::string& command);

private:
    std::chrono::milliseconds answerTime_;
    int fd_ = -1;
    std::string buffer_;
    size_t owed_ = 0;  // answers of earlier questions that did not come in time
};

}  // namespace qvJNY
