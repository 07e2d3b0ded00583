#pragma once
// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything in it when
// the object goes. TempFolderTest is the fixture form.
#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>
#include <string>

namespace qvTEST {

class TempFolder {
public:
    TempFolder();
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
