#pragma once
// Support for tests of the client's Qt code (widgets, controllers, the gallery).
//
// Programs declared with qv_qt_test get a main (qvTESTQtMain.cpp) that, before GoogleTest runs:
//   - points HOME and the XDG folders (config, cache, data, runtime) at a fresh temporary folder,
//     so QSettings, caches and Qt's runtime files never touch the real user's;
//   - picks the platform: offscreen (screen 800x600), or, for programs declared XVFB, a private
//     X server: the program runs itself again under `xvfb-run -a` on an 800x600x24 screen (a
//     part declared with SCREEN, on the screen it names);
//   - makes the QApplication (argv[0] as application name) and installs the URL recorder below
//     for every scheme the client opens, so no test ever starts a browser or a mail program.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <ostream>
#include <string>

#include "qvTESTEnvironment.h"

// GoogleTest prints Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace qvTEST {

class HttpStandIn;

// Every URL the code under test opened through QDesktopServices::openUrl, in order.
QList<QUrl> openedUrls();
void clearOpenedUrls();
// The object that records them (its slot "open"): the test main installs one for every scheme
// the client opens; a client program of a test installs its own with QDesktopServices::setUrlHandler.
QObject* makeUrlRecorder();

// The temporary home of this test program (removed at exit).
QString testHome();

// Closes the application-modal dialogs and message boxes that appear while it lives (polls the
// active modal widget every few milliseconds, also inside the dialog's own event loop). The
// action decides how to close (default: reject() for a QDialog, close() otherwise); what was
// closed is recorded as "<class>: <window title>: <text>" (text of a QMessageBox, else empty).
class ModalDialogCloser : public QObject {
public:
    using Action = std::function<void(QWidget*)>;
    explicit ModalDialogCloser(Action action = Action());
    QStringList closed() const { return closed_; }

private:
    void poll();
    Action action_;
    QTimer timer_;
    QStringList closed_;
};

// Makes Qt's default TLS configuration trust the stand-in's test CA, so QNetworkAccessManager
// and QtWebKit reach its HTTPS listener (https://localhost:<port>).
void trustInQt(const HttpStandIn& server);

// Renders a widget (and its children) to a PNG file; returns false when it cannot be written.
bool saveWidgetPicture(QWidget* widget, const QString& file);

// Why this program has no X server to show its windows on (empty when it has one). A test that
// needs one (real clicks, a real notification area) asks with QV_REQUIRE_X_SERVER() and is
// written in a source file of a part declared XVFB (qv_qt_test_part), whose program runs under
// Xvfb; written anywhere else, it skips, which fails it in CI (qvTESTSkipRule.h), instead of
// passing offscreen without having run.
std::string xServerMissing();

}  // namespace qvTEST

#define QV_REQUIRE_X_SERVER() QV_SKIP_IF_MISSING(::qvTEST::xServerMissing())
