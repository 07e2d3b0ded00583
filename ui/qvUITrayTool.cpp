/*
 * Builds the tray tool's command line from the program folder and a version code, then runs it as
 * a child process within a single time budget. Start and finish share that budget, and a tool that
 * runs too long is killed.
 */
#include "qvUITrayTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include "qvCORLog.h"

#include <algorithm>

namespace qvUI {

TrayToolCommand trayToolCommand(const QString& programFolder, int windowsVersion) {
    // A code of 10 picks Pindock7, and 11 or higher picks Pindock8.
    const QString tool = windowsVersion < 11 ? "Pindock7" : "Pindock8";
    return {QDir(programFolder).absoluteFilePath(tool), {"Quenvar VPN", "2"}};
}

void runTrayTool(const TrayToolCommand& command) {
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    // Input comes from the null device, so the tool cannot sit waiting for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(kTrayToolWaitMs)) {
        QV_LOG_WARN(kLog, "Tray tool \"" << command.program.toStdString() << "\" did not start: "
                                          << process.errorString().toStdString());
        return;
    }
    // The budget covers start and finish together: if starting took 1200 ms, this waits 3800 ms.
    // The floor of 1 stops a zero or negative wait, and passing -1 would mean waiting forever.
    if (!process.waitForFinished(std::max<int>(1, kTrayToolWaitMs - clock.elapsed()))) {
        QV_LOG_WARN(kLog, "Tray tool \"" << command.program.toStdString() << "\" still runs after "
                                          << kTrayToolWaitMs << " ms; ending it");
        process.kill();
        // A short wait after the kill lets the process be reaped before QProcess goes out of
        // scope.
        process.waitForFinished(1000);
    }
}

}  // namespace qvUI
