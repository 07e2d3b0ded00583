#pragma once
// qvUI::LaunchAtStartUp: starts the client when the user logs in, through an XDG autostart
// entry, $XDG_CONFIG_HOME/autostart/Quenvar.desktop (~/.config when the variable is unset or
// not absolute). The entry runs the client with the argument "startup", on which the client
// waits for the service before it goes on:
//
//     [Desktop Entry]
//     Type=Application
//     Name=Quenvar
//     Exec="<the client's program path>" startup
//
// The program path is always quoted: inside the quotes '"', '`', '$' and '\' carry a
// backslash, '%' is written "%%", and every backslash is then doubled again by the entry's
// string escaping, so a path with blanks or any of those characters reads back as itself. A
// path holding a control character cannot be written (the entry is line-based): add refuses it.
//
// Any file of that name counts as present, whoever wrote it; its contents are not compared
// with this program's path. Every result is a plain bool: the tray menu logs a failure.
// GUI thread only; the object holds only the two paths.
#include <boost/filesystem/path.hpp>

namespace qvUI {

class LaunchAtStartUp {
public:
    using Path = boost::filesystem::path;

    // The user's entry and this running program.
    LaunchAtStartUp();
    LaunchAtStartUp(Path entryFile, Path program);

    // Writes the entry (creating the autostart folder); true when it was written.
    bool addAppAtStartup() const;
    // True when a file of the entry's name exists.
    bool isAppAlreadyAdded() const;
    // Deletes the entry; false when there was none or it could not be deleted.
    bool removeAppAtStartup() const;
    // add when on, else remove; the result of the one called.
    bool setAppAtStartup(bool on) const;

    const Path& entryFile() const { return entryFile_; }
    static Path userEntryFile();

private:
    Path entryFile_;
    Path program_;
};

}  // namespace qvUI
