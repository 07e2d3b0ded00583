#pragma once
// The tray tool run at start-up: it asks the desktop to always show the client's tray entry.
// The program is taken from the client's own program folder by absolute path, with an argument
// vector (no shell, no search path, so no other folder can plant a program in its place):
//
//     <program folder>/Pindock8  "Quenvar VPN"  2        (Pindock7 for a version code below 11)
//
// The first argument names the client's tray entry, the second is the preference 2 (always
// show). The client waits at most kTrayToolWaitMs for it, then ends it; a missing or failing
// tool is logged and otherwise ignored. The client starts it (TrayToolRun) at the start of
// initApp, once it holds the single-instance lock, and waits for it only before it shows its tray
// icon, so the tool runs while the client makes its window; a second copy, which only asks the
// first to show itself, never runs it. GUI thread.
#include <sys/types.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <string>

namespace qvUI {

inline constexpr int kTrayToolWaitMs = 5000;

struct TrayToolCommand {
    QString program;  // absolute
    QStringList arguments;
};

TrayToolCommand trayToolCommand(const QString& programFolder, int windowsVersion);

// One run of the tool: started by the constructor, waited for by wait() (at most
// kTrayToolWaitMs counted from the start, then it is ended) or else by the destructor. The exit
// code is ignored.
class TrayToolRun {
public:
    explicit TrayToolRun(const TrayToolCommand& command);
    ~TrayToolRun();
    TrayToolRun(const TrayToolRun&) = delete;
    TrayToolRun& operator=(const TrayToolRun&) = delete;
    void wait();

private:
    std::string program_;
    pid_t pid_ = 0;  // 0: not started, or already waited for
    QElapsedTimer started_;
};

// Runs the command and waits (at most kTrayToolWaitMs).
void runTrayTool(const TrayToolCommand& command);

}  // namespace qvUI
