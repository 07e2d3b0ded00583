#pragma once
// A command of OpenVPN's management protocol: one line the program writes, and the handling of
// the reply lines OpenVPN sends back for it.
//
// Life of a command: created as a shared object, queued by the management interface, sent once
// (text() is called then), fed every non-real-time line that arrives while it is the active
// command (processLine) until isComplete(), then dropped. When the management connection ends
// first, the interface aborts it (cancel, both flags set, onComplete).
//
// Threads: the management interface calls every operation under its own lock; a command needs
// none of its own. Callers learn the outcome through the future of the commands that offer one.
#include <memory>
#include <string>

namespace qvOVPN {
namespace Command {

class BaseCommand {
public:
    virtual ~BaseCommand();

    // One reply line, without its line end.
    virtual void processLine(const std::string& line) = 0;
    // The command line to send, without line end.
    virtual std::string text() const = 0;
    // The command line as it may appear in a log: text() unless the command carries a secret.
    virtual std::string loggedText() const;

    bool isComplete() const { return complete_; }
    bool hasFailed() const { return failed_; }

    void setComplete();
    // The management connection ended before the command had its answer.
    void abort();
    // OpenVPN answered with an error: logs it (without secrets), completes as failed.
    void setError(const std::string& error);

protected:
    virtual void onError(const std::string& error);
    virtual void onComplete();
    virtual void cancel();

private:
    bool complete_ = false;
    bool failed_ = false;
};

using CommandPtr = std::shared_ptr<BaseCommand>;

}  // namespace Command
}  // namespace qvOVPN
