#pragma once
// qvUI::launchLink: hands one address (a web page, a mail message, a local file or folder) to the
// desktop's opener, which starts the user's program for it.
//
// On Linux the opener is xdg-open, found in PATH and started through the system layer's launcher
// (an argument vector, no shell, standard input from /dev/null). Its standard output and error,
// and so those of the browser it may start in its place, go to /dev/null, never to the client's:
// the opener and the browser both echo the address they were given when they fail, and an
// account page's address carries a one-time sign-in token, which the desktop session's log would
// keep. The outcome comes from how the opener ends (its exit code), watched from the event loop
// through a process descriptor (or, where the kernel gives none, polled), so the GUI thread never
// waits for it: xdg-open may run for as long as the browser it started.
//
// GUI thread only: the launch and the report happen there.
#include <QUrl>

#include <functional>
#include <string>

namespace qvUI {

struct LinkLaunchResult {
    enum class Outcome {
        Opened,     // the opener ended with success
        NoProgram,  // no opener in PATH, or none of the user's programs takes this kind of address
        Failed,     // the opener could not start, or the program it chose failed
    };
    Outcome outcome = Outcome::Failed;
    std::string reason;  // for the log; never holds the address
};

using LinkLaunchDone = std::function<void(const LinkLaunchResult&)>;

// Starts the opener for url. `done` runs once on the GUI thread: at once when the opener cannot
// start, else when it has ended. A client quitting before that drops the report.
void launchLink(const QUrl& url, LinkLaunchDone done);

}  // namespace qvUI
