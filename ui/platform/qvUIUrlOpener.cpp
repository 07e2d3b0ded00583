/*
 * Puts this object in Qt's place as the opener of the six kSchemes schemes through
 * QDesktopServices::setUrlHandler; each open starts program_ on the URL's encoded bytes and
 * returns without waiting for the child.
 */
#include "qvUIUrlOpener.h"

#include <QDesktopServices>

#include <cstring>

#include "qvCORLog.h"
#include "qvSYSChildProcess.h"
#include "qvSYSChildReaper.h"

namespace qvUI {

const char* const UrlOpener::kSchemes[6] = {"http", "https", "file", "mailto", "sms", "tel"};

UrlOpener::UrlOpener(std::string program, QObject* parent) : QObject(parent), program_(std::move(program)) {}

void UrlOpener::install() {
    // Qt looks the slot up by the name given here as a string, so renaming open leaves every
    // scheme without a working handler and gives no compile error.
    for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, this, "open");
}

void UrlOpener::uninstall() {
    for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
}

bool UrlOpener::open(const QUrl& url) {
    qvSYS::ChildLaunch launch;
    launch.program = program_;
    launch.searchPath = true;
    launch.arguments = {url.toEncoded().toStdString()};
    launch.inputFromNull = true;
    pid_t pid = -1;
    if (const int error = qvSYS::launchChild(launch, pid)) {
        // Not the URL itself: a link may carry the user's token.
        QV_LOG_WARN(kLog, "Cannot open a " << url.scheme().toStdString() << " link with " << program_ << ": "
                                           << std::strerror(error));
        return false;
    }
    // The reaper collects the child when it ends, so the child is not left for this object to wait
    // on.
    qvSYS::collectLater(pid, {});
    return true;
}

}  // namespace qvUI
