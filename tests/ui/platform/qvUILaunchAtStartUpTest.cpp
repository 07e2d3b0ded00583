#include "qvUILaunchAtStartUp.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <string>
#include <vector>

#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvUI::LaunchAtStartUp;

// Reads the Exec line of an entry back into its arguments, as a desktop session does: the
// string escapes first, then the quoting of arguments, then "%%".
std::vector<std::string> execArguments(const std::string& entry) {
    const auto at = entry.find("\nExec=");
    if (at == std::string::npos) return {};
    const std::string line = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
    std::string value;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            value += line[i];
        }
    }
    std::vector<std::string> arguments(1);
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '\\' && i + 1 < value.size()) {
            arguments.back() += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            arguments.emplace_back();
        } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            arguments.back() += value[++i];
        } else {
            arguments.back() += c;
        }
    }
    return arguments;
}

class LaunchAtStartUpTest : public qvTEST::TempFolderTest {
protected:
    fs::path entry() const { return temp.path() / "config" / "autostart" / "Quenvar.desktop"; }
};

TEST_F(LaunchAtStartUpTest, AddTwiceWritesTheSameEntryAndRemoveThenFindsNone) {
    const LaunchAtStartUp startUp(entry(), "/opt/quenvar/bin/QuenvarVPN");
    EXPECT_FALSE(startUp.isAppAlreadyAdded());
    ASSERT_TRUE(startUp.addAppAtStartup());  // the autostart folder is made
    const std::string first = qvTEST::TempFolder::read(entry());
    ASSERT_TRUE(startUp.setAppAtStartup(true));
    EXPECT_EQ(qvTEST::TempFolder::read(entry()), first);
    EXPECT_EQ(first, "[Desktop Entry]\nType=Application\nName=Quenvar\nExec=\"/opt/quenvar/bin/QuenvarVPN\" startup\n");
    EXPECT_TRUE(startUp.isAppAlreadyAdded());
    EXPECT_TRUE(startUp.setAppAtStartup(false));
    EXPECT_FALSE(startUp.isAppAlreadyAdded());
    EXPECT_FALSE(startUp.removeAppAtStartup());  // nothing left to remove
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(LaunchAtStartUpTest, AnEntryOfThatNameWrittenByAnotherInstallationCountsAsPresent) {
    temp.write("config/autostart/Quenvar.desktop", "[Desktop Entry]\nExec=/elsewhere/QuenvarVPN\n");
    EXPECT_TRUE(LaunchAtStartUp(entry(), "/opt/quenvar/bin/QuenvarVPN").isAppAlreadyAdded());
}

TEST_F(LaunchAtStartUpTest, ProgramPathsReadBackAsThemselves) {
    for (const std::string program : {"/home/a user/Quenvar VPN/bin/QuenvarVPN", "/opt/q\"uote`$HOME\\x/100%/QuenvarVPN"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(LaunchAtStartUp(entry(), program).addAppAtStartup());
        EXPECT_EQ(execArguments(qvTEST::TempFolder::read(entry())), (std::vector<std::string>{program, "startup"}));
    }
}

TEST_F(LaunchAtStartUpTest, APathWithALineBreakIsRefused) {
    EXPECT_FALSE(LaunchAtStartUp(entry(), "/opt/bad\nExec=/tmp/x").addAppAtStartup());
    EXPECT_FALSE(fs::exists(entry()));
}

TEST(LaunchAtStartUpLocation, TheEntryLivesInTheUsersAutostartFolder) {
    // The Qt test main points XDG_CONFIG_HOME at the test's home.
    EXPECT_EQ(LaunchAtStartUp::userEntryFile(), fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "Quenvar.desktop");
}

}  // namespace
