#pragma once
// qvUI::openExternal: the one way the client opens what it links to outside itself (web pages,
// a new mail message, local files and folders) in the user's program for it.
//
// It goes through QDesktopServices::openUrl, and the platform layer is the handler Qt calls for
// every scheme the client opens (http, https, mailto, file): installLinkOpener() registers it when
// the application object is made (a start-up routine of Qt's), so links in labels take the same
// way. The handler hands the address to the desktop's opener (qvUILinkLauncher.h), never to Qt's
// own launcher, which writes the whole address to standard error when it finds no browser; an
// account page's address carries a one-time sign-in token. Tests replace the handler with a
// recorder of their own (QDesktopServices::setUrlHandler), so what the client would open is
// recorded and nothing is launched.
//
// A link that cannot be opened (no opener or no program for it, the program failed, an address
// that is not valid or of another scheme) is logged at WARN with the address in its log form
// (linkForLog), and a short message shows where the user is, judged when the failure is known:
//   the widget given is shown              at that widget
//   a window of the client is at the       at the pointer (a link in a label, a button of a
//   pointer                                window shown)
//   neither (a tray menu entry, a notice   the unseen-failure notice, which the application makes
//   that closed at the click)              a pop-up; at the pointer while none is set
// A message at a window that the click is still to activate shows again once it is active (the
// activation hides a tooltip at once).
//
// GUI thread only.
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

class QWidget;

namespace qvUI {

void openExternal(const QUrl& url, QWidget* from = nullptr);

// An address as the log shows it: without user name and password, every query value and the
// fragment as "***" (a query item without "=" as "***" whole), so a token or an access token in
// it never reaches a log line. "https://host/upgrade?token=***&utm_source=***"
std::string linkForLog(const QUrl& url);

// Shows the message of a link that failed while no window of the client was there to show it
// (replacing any earlier one; an empty function sets none).
using LinkFailureNotice = std::function<void(const QString& message)>;
void setUnseenLinkFailureNotice(LinkFailureNotice notice);

// Makes the platform's handler the one QDesktopServices calls for http, https, mailto and file
// (replacing any other). Runs by itself when the application object is made.
void installLinkOpener();

}  // namespace qvUI
