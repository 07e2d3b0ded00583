#pragma once
// A fresh folder under $TMPDIR (or /tmp), or under a base folder, for one test, removed with
// everything in it when the object goes. TempFolderTest is the fixture form.
//
// rootOnlyBase: a folder that only root can change, up to "/" (the first of "/var/lib", "/run"
// and "/root" that is), for what a program running as root must find root's alone (its
// installation, its update installers); empty, with the reason in why, when none is.
#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>
#include <string>

namespace qvTEST {

boost::filesystem::path rootOnlyBase(std::string& why);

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
