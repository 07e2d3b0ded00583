#pragma once
// This test program started again as a second process, to play the second copy of the client.
// The child runs only the tests that the filter names, which are DISABLED_ tests (never run
// on their own), and gets the extra environment variables; it reports to the parent by lines
// written with reportToParent.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qvFSTest {

class SecondProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    SecondProcess(const std::string& filter, const Environment& environment);
    ~SecondProcess();  // kills the child if it still runs
    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next reported line, or an empty text after the time-out or the child's end.
    std::string readLine(int timeoutMs = 10000);
    // Waits for the end; the exit code, or -1 when it did not exit normally.
    int wait();
    void kill();

private:
    pid_t pid_ = -1;
    int report_ = -1;
    std::string pending_;
};

// In the child: sends one line to the parent.
void reportToParent(const std::string& line);

}  // namespace qvFSTest
