// QuenvarVPN: the client program.
//
// One client runs per machine: the single-instance lock is the file "Quenvar.lock" in the
// machine-wide support folder, which the service creates (folder and empty file, 0640
// root:<service group>) since a user may not create it there; the client only opens it for
// reading and locks it. A second copy asks the running one to show its window (the show-me
// message) and ends with 1. When no copy of this user takes the message (another user's copy,
// or some other holder, has the lock), the user is told so in a box before the end.
// A lock file that cannot be opened at all (the service never ran here, or the user is not in
// the service group) is not "another copy": it is logged and the user is told that the service
// must be running.
// The shared pool of background tasks ends first (its tasks are cancelled and waited for,
// endOfMain), while the application's objects they use still live; then those objects go, then
// the exit-time destructors run. The client ends with its application's exit status, or 1 as
// above; a task still running 10 s after the end was asked for ends it there with 124
// (AsyncTaskThreadPool::kForcedEndStatus).
#include <QIcon>
#include <QMessageBox>
#include <QTranslator>

#include <boost/filesystem.hpp>
#include <memory>

#include "qvCORAsyncTaskThreadPool.h"
#include "qvCORConstants.h"
#include "qvCORLog.h"
#include "qvFSLockFile.h"
#include "qvFSShowMe.h"
#include "qvUIApplication.h"
#include "qvUIApplicationImpl.h"
#include "qvUISystemMessages.h"
#include "qvUILanguage.h"

namespace {
constexpr char kLog[] = "quenvar_tavlo";
}

int main(int argc, char** argv) {
    // The client draws no OpenGL: its windows are plain raster windows, so making the first one
    // does not load the OpenGL driver stack.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    auto application = std::make_unique<qvUI::Application>(argc, argv);
    application->setQuitOnLastWindowClosed(false);
    QTranslator translator;
    qvUI::installLanguage(translator, qvUI::startupLanguage());

    const boost::filesystem::path folder = application->systemSupportFolder();
    boost::system::error_code ignored;
    if (!boost::filesystem::exists(folder, ignored)) boost::filesystem::create_directories(folder, ignored);
    const std::string lockFilePath = (folder / qvCOR::kLockFileName).string();
    QV_LOG_DEBUG(kLog, "lockFilePath " << lockFilePath);

    const qvFS::LockFile lock(lockFilePath);
    if (lock.lockFailed()) {
        if (lock.failureText().empty()) {
            QV_LOG_ERROR(kLog, "Cannot open the lock file \"" << lockFilePath << "\"; is the Quenvar Service installed and running?");
            application->impl().handleServiceConnectionFailure();
        } else if (!qvFS::postShowMe()) {
            application->impl().handleLockHeldElsewhere(lockFilePath);
        }
        return qvCOR::AsyncTaskThreadPool::endOfMain(1);
    }

    application->setWindowIcon(QIcon(":/quenvar.ico"));
    application->setApplicationName("Quenvar VPN");
    application->initApp(argc, argv);
    application->impl().mainMenu.systemMessages().listen();
    return qvCOR::AsyncTaskThreadPool::endOfMain(application->exec());
}
