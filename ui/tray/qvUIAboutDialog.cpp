/*
 * Builds the about box from its form, makes it frameless and translucent, clips it to its
 * background picture's shape, and wires both close buttons, the platform close shortcut and the
 * notices button. The notices button opens the resource folder's thirdparty.html through
 * openExternal and then rejects the box, just as the close buttons do. The mouse handlers keep a
 * drag offset from press to release and move the window by it. showEvent raises the box whenever
 * the program, not the window system, shows it.
 */
#include "qvUIAboutDialog.h"

#include <QBitmap>
#include <QImage>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QUrl>

#include "qvAIAppInfo.h"
#include "qvAPPVPNApplication.h"
#include "qvUIExternalLinks.h"

namespace qvUI {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), m_dragOffset(0, 0) {
    m_ui.setupUi(this);
    // The shortcut is a child of the dialog, so it goes away with it, and it fires only while this
    // window is active.
    auto* closeKey = new QShortcut(QKeySequence::Close, this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &AboutDialog::reject);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositor a translucent window's transparent parts are drawn black: the mask
    // keeps the window to its background picture's shape (rounded corners).
    const QImage shape(QStringLiteral(":/desktop-about-bckg.png"));
    if (!shape.isNull()) setMask(QBitmap::fromImage(shape.createAlphaMask(Qt::ThresholdAlphaDither)));
    // Each call replaces the flags, so only FramelessWindowHint remains and the box has no frame
    // or title bar.
    setWindowFlags(Qt::CustomizeWindowHint);
    setWindowFlags(Qt::FramelessWindowHint);
    m_ui.m_closeMacButton->hide();
    m_ui.m_versionLabel->setAttribute(Qt::WA_NoSystemBackground);
    m_ui.m_copyRightLabel->setAttribute(Qt::WA_NoSystemBackground);
    connect(m_ui.m_closeWinButton, &QPushButton::clicked, this, &AboutDialog::onCloseClicked);
    connect(m_ui.m_closeMacButton, &QPushButton::clicked, this, &AboutDialog::onCloseClicked);
    connect(m_ui.m_openSourceButton, &QPushButton::clicked, this, &AboutDialog::onOpenSourceClicked);
    m_ui.m_versionLabel->setText(tr("Quenvar VPN ") + QString::fromStdString(qvAPP::VPN::Application::version()));
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::onOpenSourceClicked() {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    // Without the app info instance the folder is empty, and the page becomes the bare file name.
    const boost::filesystem::path folder = info != nullptr ? info->path(qvAI::kApplicationResourcePath) : boost::filesystem::path();
    const boost::filesystem::path page = folder / "thirdparty.html";
    openExternal(QUrl::fromLocalFile(QString::fromStdString(page.string())));
    reject();
}

void AboutDialog::onCloseClicked() { reject(); }

void AboutDialog::mousePressEvent(QMouseEvent* event) {
    // For pointer (500, 300) over a window at (400, 250) the offset is (100, 50).
    m_dragOffset = isWindow() ? event->globalPos() - pos() : event->pos();
    event->accept();
}

void AboutDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_dragOffset = QPoint(0, 0);
    event->accept();
}

void AboutDialog::mouseMoveEvent(QMouseEvent* event) {
    if (isWindow()) {
        // With offset (100, 50), a pointer at (600, 350) moves the window to (500, 300).
        if (m_dragOffset.x() != 0 && m_dragOffset.y() != 0) move(event->globalPos() - m_dragOffset);
    } else {
        move(mapToParent(event->pos() - m_dragOffset));
    }
    event->accept();
}

void AboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system; the program's own show, such as exec's,
    // also brings the box to the front.
    if (!event->spontaneous()) raise();
}

}  // namespace qvUI
