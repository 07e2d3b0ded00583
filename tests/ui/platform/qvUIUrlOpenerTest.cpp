// The client's links go to the desktop's opener, started by the system layer's launcher: one
// argument, the encoded URL, whatever the URL holds; the opener is collected once it ends; a
// missing opener is logged without the link.
#include "qvUIUrlOpener.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDesktopServices>
#include <QUrl>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <string>
#include <vector>

#include "qvTESTEventually.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;

// A stand-in "xdg-open" first in PATH: it writes its pid, its argument count and its arguments,
// one a line, to "opened" beside itself.
class UrlOpenerTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        const fs::path script = temp.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$#\" \"$@\" > \"" +
                                                               opened().string() + ".part\"\nmv \"" + opened().string() +
                                                               ".part\" \"" + opened().string() + "\"\n");
        ::chmod(script.c_str(), 0755);
    }
    fs::path opened() const { return temp.path() / "opened"; }
    // The opener's lines, once it has written them.
    std::vector<std::string> openedLines() {
        std::vector<std::string> lines;
        if (!qvTEST::eventually([&] { return fs::exists(opened()); })) return lines;
        const std::string text = qvTEST::TempFolder::read(opened());
        for (std::string::size_type at = 0; at < text.size();) {
            const auto end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        fs::remove(opened());
        return lines;
    }
    qvTEST::ScopedEnvironment path_{"PATH", (temp.path() / "bin").string() + ":/usr/bin:/bin"};
};

// Gone for good: ended and collected (a zombie still answers signal 0).
bool collected(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

}  // namespace

TEST_F(UrlOpenerTest, EachLinkReachesTheOpenerAsOneEncodedArgument) {
    const QUrl urls[] = {
        QUrl("https://accounts.quenvar.invalid/account?token=a b&x=\"$(id)\";rm -rf ~", QUrl::TolerantMode),
        QUrl::fromLocalFile("/opt/Quenvar VPN/third party.html"),
        QUrl("mailto:support@quenvar.invalid?subject=Quenvar VPN 3.13&body=line one%0Aline two"),
    };
    qvUI::UrlOpener opener;
    for (const QUrl& url : urls) {
        SCOPED_TRACE(url.toEncoded().toStdString());
        ASSERT_TRUE(opener.open(url));
        const std::vector<std::string> lines = openedLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "1");
        EXPECT_EQ(lines[2], url.toEncoded().toStdString());
        const pid_t pid = std::stoi(lines[0]);
        EXPECT_TRUE(qvTEST::eventually([&] { return collected(pid); })) << "the opener was not collected";
    }
}

// Installed, it takes every QDesktopServices::openUrl of the client's schemes.
TEST_F(UrlOpenerTest, InstalledItTakesTheClientsOpenUrl) {
    qvUI::UrlOpener opener;
    opener.install();
    const bool opened = QDesktopServices::openUrl(QUrl("https://www.quenvar.invalid/terms"));
    const std::vector<std::string> lines = openedLines();
    opener.uninstall();
    // The test program's recorder back in its place.
    static QObject* const recorder = qvTEST::makeUrlRecorder();
    for (const char* scheme : qvUI::UrlOpener::kSchemes) QDesktopServices::setUrlHandler(scheme, recorder, "open");
    EXPECT_TRUE(opened);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "https://www.quenvar.invalid/terms");
}

TEST_F(UrlOpenerTest, AMissingOpenerIsLoggedWithoutTheLink) {
    qvTEST::LogCapture log;
    qvUI::UrlOpener opener("no-such-opener-of-quenvar");
    EXPECT_FALSE(opener.open(QUrl("https://accounts.quenvar.invalid/account?token=SECRET")));
    EXPECT_TRUE(log.contains("WARN", "ui", "Cannot open a https link with no-such-opener-of-quenvar: No such file"));
    EXPECT_FALSE(log.anyMessageContains("SECRET"));
}
