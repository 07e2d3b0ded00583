#include "qvTESTQt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "qvTESTHttpStandIn.h"

namespace qvTEST {
namespace {
QList<QUrl> gOpened;
const int kPollMs = 5;
}  // namespace

// Receives QDesktopServices::openUrl calls (installed by the Qt test main).
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // Appends in call order; the list is shared by every recorder and keeps its entries across
    // tests until cleared.
    void open(const QUrl& url) { gOpened.append(url); }
};

// The caller owns the object; the test main deletes it after the tests run.
QObject* makeUrlRecorder() { return new UrlRecorder; }

QList<QUrl> openedUrls() { return gOpened; }
void clearOpenedUrls() { gOpened.clear(); }

QString testHome() { return QDir::homePath(); }

std::string xServerMissing() {
    // Empty only on the xcb platform with a non-empty DISPLAY; any other platform, offscreen
    // included, gets the reason.
    if (QGuiApplication::platformName() == "xcb" && !qgetenv("DISPLAY").isEmpty()) return {};
    return "needs an X server, and this program runs on Qt's \"" + QGuiApplication::platformName().toStdString() +
           "\" platform: the test belongs in a source file of a part declared XVFB (qv_qt_test_part), or the "
           "program is run with QV_TEST_XVFB=1";
}

ModalDialogCloser::ModalDialogCloser(Action action) : action_(std::move(action)) {
    connect(&timer_, &QTimer::timeout, this, &ModalDialogCloser::poll);
    timer_.start(kPollMs);
}

void ModalDialogCloser::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
    closed_.append(QString("%1: %2: %3").arg(modal->metaObject()->className(), modal->windowTitle(), text));
    // An action that leaves the widget open and visible sees it again, and records it again, on
    // the next poll.
    if (action_) {
        action_(modal);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

void trustInQt(const HttpStandIn& server) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QString::fromStdString(server.caFile()));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

bool saveWidgetPicture(QWidget* widget, const QString& file) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    return widget->grab().save(file, "PNG");
}

}  // namespace qvTEST

#include "qvTESTQt.moc"
