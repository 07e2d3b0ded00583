#include "qvUITunDriverSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include "qvFSOwnershipCheck.h"
#include "qvIPCProcessArgument.h"

namespace qvUI {
namespace {

// pkexec's results for a prompt the user dismissed and for a refused authorisation.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

class LinuxTunDriverSystem : public TunDriverSystem {
public:
    LinuxTunDriverSystem(Path device, Path pkexec) : device_(std::move(device)), pkexec_(std::move(pkexec)) {}

    bool isDriverPresent() const override {
        const int fd = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }

    Run runElevated(const Path& tool, const std::vector<std::string>& arguments,
                    const std::function<void()>& started) override {
        Run run;
        Path resolved;
        // The check walks every folder from the tool's own up to "/"; a link leading out of that
        // folder is refused.
        run.reason = qvFS::installerRefusal(tool, tool.parent_path(), resolved);
        if (!run.reason.empty()) return run;
        QStringList list{QString::fromStdString(resolved.string())};
        for (const std::string& argument : arguments) list << QString::fromStdString(argument);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QString::fromStdString(pkexec_.string()), list);
        if (!process.waitForStarted(-1)) {
            run.reason = qvIPC::quotedPath(pkexec_.string()) + ": " + process.errorString().toStdString();
            return run;
        }
        if (started) started();
        process.waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit) {
            run.started = true;
            run.reason = process.errorString().toStdString();
            return run;
        }
        const int code = process.exitCode();
        if (code == kPkexecDismissed || code == kPkexecNotAuthorized) {
            run.reason = code == kPkexecDismissed ? "the authentication prompt was dismissed"
                                                  : "the authorization was refused";
            return run;
        }
        run.started = run.exitCodeRead = true;
        run.exitCode = code;
        return run;
    }

private:
    Path device_;
    Path pkexec_;
};

}  // namespace

std::shared_ptr<TunDriverSystem> TunDriverSystem::linuxSystem(const Path& device, const Path& pkexec) {
    return std::make_shared<LinuxTunDriverSystem>(device, pkexec);
}

}  // namespace qvUI
