#pragma once
// The tray tool run at start-up: it asks the desktop to always show the client's tray entry.
// The program is taken from the client's own program folder by absolute path, with an argument
// vector (no shell, no search path, so no other folder can plant a program in its place):
//
//     <program folder>/Pindock8  "Quenvar VPN"  2        (Pindock7 for a version code below 11)
//
// The first argument names the client's tray entry, the second is the preference 2 (always
// show). The client waits at most kTrayToolWaitMs for it, then ends it; a missing or failing
// tool is logged and otherwise ignored. GUI thread.
#include <QString>
#include <QStringList>

namespace qvUI {

inline constexpr int kTrayToolWaitMs = 5000;

struct TrayToolCommand {
    QString program;  // absolute
    QStringList arguments;
};

TrayToolCommand trayToolCommand(const QString& programFolder, int windowsVersion);
// Runs the command and waits (at most kTrayToolWaitMs); the exit code is ignored.
void runTrayTool(const TrayToolCommand& command);

}  // namespace qvUI
