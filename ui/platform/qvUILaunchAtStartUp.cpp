/*
 * Keeps one per-user autostart entry. The default constructor resolves the entry path from the
 * environment and the program path from /proc/self/exe, and every operation then works from those
 * two stored paths. Adding escapes the program path into the Exec line and writes the entry
 * through a QSaveFile. Querying and removing look only at the entry path, and an empty entry path
 * makes each of them return false.
 */
#include "qvUILaunchAtStartUp.h"

#include <QSaveFile>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <string>

#include "qvCORLog.h"

namespace qvUI {
namespace {

namespace fs = boost::filesystem;
constexpr char kEntryName[] = "Quenvar.desktop";

// The program path as one quoted argument of an Exec line, already string-escaped; empty when
// the path cannot be written (a control character).
std::string quotedExecArgument(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        // A control byte gives an empty result, which addAppAtStartup treats as a refusal.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
        // For /opt/a$b this yields "/opt/a\\$b": the argument's backslash, doubled by the string
        // escaping. A backslash itself becomes four, and '%' becomes "%%".
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";  // the argument's escape, doubled by the string's escape
        } else if (c == '\\') {
            quoted += "\\\\\\";  // the argument's escape, then the string's escape of both
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// A failure is reported into `error` instead of thrown, leaving an empty path that addAppAtStartup
// refuses.
fs::path runningProgram() {
    boost::system::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

}  // namespace

LaunchAtStartUp::LaunchAtStartUp() : LaunchAtStartUp(userEntryFile(), runningProgram()) {}

LaunchAtStartUp::LaunchAtStartUp(Path entryFile, Path program)
    : entryFile_(std::move(entryFile)), program_(std::move(program)) {}

LaunchAtStartUp::Path LaunchAtStartUp::userEntryFile() {
    Path config;
    // An XDG_CONFIG_HOME that is not absolute is ignored. HOME=/home/u then gives
    // /home/u/.config/autostart/Quenvar.desktop, and with neither variable the path stays empty.
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && *value == '/') {
        config = value;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        config = Path(home) / ".config";
    }
    return config.empty() ? Path() : config / "autostart" / kEntryName;
}

bool LaunchAtStartUp::addAppAtStartup() const {
    if (entryFile_.empty() || program_.empty()) return false;
    const std::string argument = quotedExecArgument(program_.string());
    if (argument.empty()) return false;
    boost::system::error_code error;
    fs::create_directories(entryFile_.parent_path(), error);
    if (error) return false;
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Quenvar\nExec=" + argument + " startup\n";
    // The entry is replaced only on commit, so a short write or a failed commit leaves any
    // previous entry as it was.
    QSaveFile file(QString::fromStdString(entryFile_.string()));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(entry.data(), static_cast<qint64>(entry.size())) != static_cast<qint64>(entry.size()) ||
        !file.commit()) {
        return false;
    }
    QV_LOG_DEBUG(kLog, '"' << entryFile_.string() << "\" set successfully");
    return true;
}

bool LaunchAtStartUp::isAppAlreadyAdded() const {
    boost::system::error_code error;
    // The link itself is examined, so a dangling link of the entry's name still counts as present.
    if (entryFile_.empty() || !fs::exists(fs::symlink_status(entryFile_, error)) || error) return false;
    QV_LOG_DEBUG(kLog, '"' << entryFile_.string() << "\" queried successfully");
    return true;
}

bool LaunchAtStartUp::removeAppAtStartup() const {
    boost::system::error_code error;
    // remove reports false when nothing was there, so an absent entry also yields false.
    if (entryFile_.empty() || !fs::remove(entryFile_, error) || error) return false;
    QV_LOG_DEBUG(kLog, '"' << entryFile_.string() << "\" deleted successfully");
    return true;
}

bool LaunchAtStartUp::setAppAtStartup(bool on) const { return on ? addAppAtStartup() : removeAppAtStartup(); }

}  // namespace qvUI
