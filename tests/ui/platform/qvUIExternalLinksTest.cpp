// Opening links: the address's log form, and the client's own handler launching a real opener
// (a script named xdg-open in a PATH of the test's making) that fails as xdg-open does, echoing
// the address on its standard error. This program's standard error is caught in a file meanwhile:
// no token may reach it, nor the log; the user gets a short message at the button clicked.
#include "qvUIExternalLinks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCursor>
#include <QDesktopServices>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <string>

#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;

const char kToken[] = "tok-SECRET-42";
const char kNoBrowser[] = "No web browser was found to open this page.";
const char kNoProgram[] = "No program was found to open this link.";
const char kFailed[] = "This link could not be opened.";

TEST(LinkForLog, HidesEveryQueryValueTheFragmentAndTheUserInfo) {
    const struct {
        const char* name;
        const char* address;
        const char* logged;
    } cases[] = {
        {"a signed-in account page",
         "https://accounts.quenvar.invalid/upgrade?token=tok-SECRET-42&utm_source=Windows_Desktop&utm_campaign="
         "&utm_medium=Quenvar_Product",
         "https://accounts.quenvar.invalid/upgrade?token=***&utm_source=***&utm_campaign=***&utm_medium=***"},
        {"an item without a value", "https://h.invalid/a?tok-SECRET-42&x=1", "https://h.invalid/a?***&x=***"},
        {"a token in the fragment", "https://h.invalid/done#access_token=tok-SECRET-42", "https://h.invalid/done#***"},
        {"user and password", "https://alice:tok-SECRET-42@h.invalid:8443/p", "https://h.invalid:8443/p"},
        {"a new mail message", "mailto:?subject=Check%20out&body=tok-SECRET-42", "mailto:?subject=***&body=***"},
        {"a local file", "file:///opt/quenvar/thirdparty.html", "file:///opt/quenvar/thirdparty.html"},
        {"a plain page", "https://support.quenvar.invalid/", "https://support.quenvar.invalid/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvUI::linkForLog(QUrl(c.address)), c.logged);
    }
}

// This program's standard error goes to a file while the object lives.
class StandardErrorFile {
public:
    explicit StandardErrorFile(const fs::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(into, STDERR_FILENO);
        ::close(into);
    }
    ~StandardErrorFile() { restore(); }
    // What reached standard error so far, and back to the real one.
    std::string restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        return qvTEST::TempFolder::read(file_);
    }

private:
    fs::path file_;
    int saved_ = -1;
};

// The client's own handler in place of the test program's recorder, the opener a script in a
// folder that is the whole PATH.
class ExternalLinksTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        fs::create_directories(bin());
        path.set(bin().string());
        qvUI::installLinkOpener();
        button.resize(120, 30);
        button.show();
        // Settled, as when a user clicks: a window's activation hides a message already shown.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&button));
    }
    void TearDown() override {
        QToolTip::hideText();
        QObject* recorder = qvTEST::makeUrlRecorder();
        recorder->setParent(qApp);
        for (const char* scheme : {"http", "https", "file", "mailto"}) {
            QDesktopServices::setUrlHandler(scheme, recorder, "open");
        }
    }
    fs::path bin() const { return temp.path() / "bin"; }
    fs::path handedOver() const { return temp.path() / "handed-over"; }
    // An xdg-open that notes its argument, echoes it on standard error as xdg-open does, and
    // ends with the code.
    void openerEndingWith(int code) const {
        const fs::path script =
            temp.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + handedOver().string() +
                                           "'\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit " +
                                           std::to_string(code) + "\n");
        fs::permissions(script, fs::owner_all);
    }
    static QUrl signedIn() {
        return QUrl(
            QString("https://accounts.quenvar.invalid/upgrade?token=%1&utm_source=Windows_Desktop").arg(kToken));
    }

    qvTEST::ScopedEnvironment path{"PATH"};
    QPushButton button{"Upgrade"};
};

TEST_F(ExternalLinksTest, AFailureIsLoggedMaskedAndShownAtTheButtonAndNoTokenReachesStandardError) {
    const struct {
        const char* name;
        int opener;  // the script's exit code; -1: no xdg-open at all
        const char* address;
        const char* message;  // "" when the link opens
        bool launched;
        const char* logged;
    } cases[] = {
        {"no opener in PATH", -1, nullptr, kNoBrowser, false, "xdg-open: No such file or directory"},
        {"no program for the address", 3, nullptr, kNoBrowser, true, "xdg-open ended with 3"},
        {"no mail program", 3, "mailto:?subject=Hi&body=tok-SECRET-42", kNoProgram, true,
         "Could not open mailto:?subject=***&body=***: xdg-open ended with 3"},
        {"the program it chose failed", 4, nullptr, kFailed, true, "xdg-open ended with 4"},
        {"opened", 0, nullptr, "", true, "Opened https://accounts.quenvar.invalid/upgrade?token=***&utm_source=***"},
        {"a kind of address the client does not open", 0, "ftp://files.quenvar.invalid/x?token=tok-SECRET-42", kFailed,
         false, "not a kind of address the client opens"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin() / "xdg-open");
        fs::remove(handedOver());
        if (c.opener >= 0) openerEndingWith(c.opener);
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000)) << "the last message has gone";
        const QUrl address = c.address != nullptr ? QUrl(c.address) : signedIn();
        qvTEST::LogCapture log;
        StandardErrorFile standardError(temp.path() / "stderr");

        qvUI::openExternal(address, &button);
        const bool fails = *c.message != '\0';
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return fails ? log.contains("WARN", "ui", "Could not open ") : log.contains("DEBUG", "ui", "Opened ");
            },
            10000));
        EXPECT_EQ(QToolTip::isVisible(), fails);
        if (fails) EXPECT_EQ(QToolTip::text(), c.message);
        EXPECT_TRUE(log.anyMessageContains(c.logged));
        EXPECT_FALSE(log.anyMessageContains(kToken));
        const std::string written = standardError.restore();
        EXPECT_EQ(written.find(kToken), std::string::npos) << written;
        if (c.launched) {
            EXPECT_EQ(qvTEST::TempFolder::read(handedOver()), address.toEncoded().toStdString() + "\n")
                << "the opener gets the whole address";
        } else {
            EXPECT_FALSE(fs::exists(handedOver()));
        }
    }
}

// A link in a label reaches QDesktopServices without openExternal: it takes the same way, and
// its message shows at the pointer.
TEST_F(ExternalLinksTest, ALinkInALabelTakesTheSameWay) {
    openerEndingWith(3);
    qvTEST::LogCapture log;
    StandardErrorFile standardError(temp.path() / "stderr");
    EXPECT_TRUE(QDesktopServices::openUrl(signedIn()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return log.contains("WARN", "ui",
                                "Could not open https://accounts.quenvar.invalid/upgrade?token=***&utm_source=***: "
                                "xdg-open ended with 3");
        },
        10000));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), kNoBrowser);
    const std::string written = standardError.restore();
    EXPECT_EQ(written.find(kToken), std::string::npos) << written;
    EXPECT_NE(qvTEST::TempFolder::read(handedOver()).find(kToken), std::string::npos);
}

// With the application's unseen-failure notice set, the message goes where the user is: at the
// widget clicked while it shows, at the pointer while a window of the client is there, and to the
// notice (a pop-up) when neither is (a hidden window's button, a tray menu entry).
TEST_F(ExternalLinksTest, AFailureNoWindowShowsGoesToTheUnseenFailureNotice) {
    QStringList noticed;
    qvUI::setUnseenLinkFailureNotice([&noticed](const QString& message) { noticed << message; });
    const QPoint away = button.geometry().bottomRight() + QPoint(200, 200);  // nothing of the client there
    const struct {
        const char* name;
        QWidget* from;
        bool buttonShown;
        QPoint pointer;
        bool noticed;  // else a message at the widget or the pointer
    } cases[] = {
        {"the button clicked, shown", &button, true, away, false},
        {"the button clicked, its window hidden since", &button, false, away, true},
        {"no widget, a window of the client at the pointer", nullptr, true, button.geometry().center(), false},
        {"no widget, nothing of the client at the pointer", nullptr, true, away, true},
        {"no widget, the window at the pointer hidden", nullptr, false, button.geometry().center(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));
        button.setVisible(c.buttonShown);
        QCursor::setPos(c.pointer);
        noticed.clear();
        qvTEST::LogCapture log;
        qvUI::openExternal(signedIn(), c.from);  // no xdg-open in PATH: fails at once
        ASSERT_TRUE(log.contains("WARN", "ui", "Could not open "));
        EXPECT_EQ(noticed, c.noticed ? QStringList{kNoBrowser} : QStringList());
        EXPECT_EQ(QToolTip::isVisible(), !c.noticed);
    }
    qvUI::setUnseenLinkFailureNotice(nullptr);
}

}  // namespace
