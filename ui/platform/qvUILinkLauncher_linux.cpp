// The desktop's opener on Linux: xdg-open (see qvUILinkLauncher.h).
#include "qvUILinkLauncher.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include "qvSYSChildProcess.h"
#include "qvSYSFileDescriptor.h"

namespace qvUI {
namespace {

constexpr char kOpener[] = "xdg-open";
// xdg-open's exit codes: 0 success, 1 a bad command line, 2 a file that does not exist, 3 no
// tool for the address (no browser or mail program found), 4 the program it ran failed.
constexpr int kOpenerNoTool = 3;
// How often an opener's end is looked for where the kernel gives no process descriptor.
constexpr int kExitPollMs = 200;

LinkLaunchResult resultOfExit(int status) {
    const int code = qvSYS::exitCodeOf(status);
    if (code == 0) return {LinkLaunchResult::Outcome::Opened, std::string()};
    const std::string reason = std::string(kOpener) + " ended with " + std::to_string(code);
    return {code == kOpenerNoTool ? LinkLaunchResult::Outcome::NoProgram : LinkLaunchResult::Outcome::Failed, reason};
}

// Watches one started opener and collects it once it has ended; owned by the application
// object, it deletes itself after the report.
class OpenerWatch : public QObject {
public:
    OpenerWatch(pid_t pid, LinkLaunchDone done)
        : QObject(QCoreApplication::instance()),
          pid_(pid),
          done_(std::move(done)),
          ended_(qvSYS::processDescriptor(pid)) {
        if (ended_.valid()) {
            auto* notifier = new QSocketNotifier(ended_.get(), QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this] { collect(); });
        } else {
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this] { collect(); });
            poll->start(kExitPollMs);
        }
    }

private:
    void collect() {
        if (finished_) return;
        int status = 0;
        const pid_t collected = qvSYS::waitForChild(pid_, status, WNOHANG);
        if (collected == 0) return;  // not yet
        finished_ = true;
        if (collected == pid_) {
            done_(resultOfExit(status));
        } else {
            const std::string reason = std::string("waiting for ") + kOpener + ": " + std::strerror(errno);
            done_({LinkLaunchResult::Outcome::Failed, reason});
        }
        deleteLater();
    }

    pid_t pid_;
    LinkLaunchDone done_;
    qvSYS::FileDescriptor ended_;
    bool finished_ = false;
};

}  // namespace

void launchLink(const QUrl& url, LinkLaunchDone done) {
    const qvSYS::FileDescriptor nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!nowhere.valid()) {
        done({LinkLaunchResult::Outcome::Failed, std::string("/dev/null: ") + std::strerror(errno)});
        return;
    }
    qvSYS::ChildLaunch launch;
    launch.program = kOpener;
    launch.searchPath = true;
    launch.arguments.push_back(url.toEncoded().toStdString());
    launch.inputFromNull = true;
    launch.descriptors = {{1, nowhere.get()}, {2, nowhere.get()}};
    pid_t pid = -1;
    const int error = qvSYS::launchChild(launch, pid);
    if (error != 0) {
        const std::string reason = std::string(kOpener) + ": " + std::strerror(error);
        done({error == ENOENT ? LinkLaunchResult::Outcome::NoProgram : LinkLaunchResult::Outcome::Failed, reason});
        return;
    }
    new OpenerWatch(pid, std::move(done));
}

}  // namespace qvUI
