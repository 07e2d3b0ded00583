#pragma once
// A fresh folder under $TMPDIR (or /tmp), or under a base folder, for one test, removed with
// everything in it when the object goes. TempFolderTest is the fixture form.
//
// rootOnlyBase: a folder that only root can change, up to "/" (the first of "/var/lib", "/run"
// and "/root" that is), for what a program running as root must find root's alone (its
// installation, its update installers); empty, with the reason in why, when none is.
//
// waitForText: what another process writes to a file, read once it is whole. A writer makes the
// file before it writes (a shell's "echo x > file", an ofstream), so a wait for the file alone
// reads it empty or cut short: wait for its text.
#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>
#include <chrono>
#include <functional>
#include <string>

namespace qvTEST {

boost::filesystem::path rootOnlyBase(std::string& why);

// Whether a text read from a file is whole: by default, once it holds something and ends a line.
using WholeText = std::function<bool(const std::string& text)>;

// The file's text once `whole` holds for it; what the file held at the time-out otherwise ("" when
// it never appeared), for the failure's message.
std::string waitForText(const boost::filesystem::path& file,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60), const WholeText& whole = {});

class TempFolder {
public:
    TempFolder();
    // Below `base` (made mode 0700, as mkdtemp makes it).
    explicit TempFolder(const boost::filesystem::path& base);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    // Writes a file below the folder (parents created) and returns its path.
    boost::filesystem::path write(const std::string& relative, const std::string& content) const;
    static std::string read(const boost::filesystem::path& file);

private:
    boost::filesystem::path path_;
};

class TempFolderTest : public ::testing::Test {
protected:
    TempFolder temp;
};

}  // namespace qvTEST
