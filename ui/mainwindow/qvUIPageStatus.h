#pragma once
// qvUI::PageStatus: what the main window's pages with requests of their own share to tell the
// user how a request went: the buttons that say they are busy ("Sending...", "Opening...") and
// take no click meanwhile, the buttons that say a request succeeded until the window's 3 s
// button-reset timer restores them (MainMenu::resetEmailButton), and the status lines that say
// why a request failed, where the user is.
//
// A status line on a scrolled page is scrolled into view as it is written while its page shows;
// written out of sight, it is scrolled into view when its page next shows (the window's event
// filter calls showUnseenMessage as the page's contents show). While a button is busy, the
// keyboard focus it had stays on its page (keepFocusOnPage): a key pressed meanwhile acts on no
// other page.
//
// Owned by the main window, GUI thread only; requestFailed also runs on the pool thread (it reads
// the finished request only).
#include <QString>

#include <map>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QWidget;

namespace qvAPI {
class Request;
}

namespace qvUI {

class MainMenu;
class WindowTasks;

class PageStatus {
public:
    PageStatus(MainMenu& window, QTimer& buttonResetTimer, WindowTasks& tasks);

    // Pool thread or GUI thread: whether a request the user started failed (anything but the
    // server's success, the window's request check run first), and the message that says why.
    bool requestFailed(int networkCode, const qvAPI::Request& request, QString* message);
    // The status line says why its request failed (lead: what failed, said first when the line
    // is on another page than the request's button); one of a scrolled page comes into view.
    void showRequestError(QLabel* status, const QString& error, QScrollArea* area = nullptr,
                          const QString& lead = QString());
    // Called as a scrolled page's contents show.
    void showUnseenMessage(QWidget* contents);
    // Forgets the messages written out of sight (their pages start over).
    void forgetUnseenMessages() { m_unseen.clear(); }

    // The button shows the text, disabled and white, until the reset timer restores the buttons.
    void holdButtonUntilReset(QPushButton* button, const QString& text);
    void showButtonBusy(QPushButton* button, const QString& text);
    void restoreButton(QPushButton* button, const QString& text);
    void startButtonResetTimer();

    // A widget about to be disabled that holds the keyboard focus hands it to its page.
    static void keepFocusOnPage(QWidget* widget);

private:
    void scrollIntoView(QScrollArea* area, QWidget* line);

    MainMenu& m_window;
    QTimer& m_buttonResetTimer;
    WindowTasks& m_tasks;
    // Scrolled pages whose status line got a message while out of sight.
    std::map<QScrollArea*, QLabel*> m_unseen;
};

// The solid blue button sheet of the reward pages' buttons, and the white one they wear while
// busy or done.
extern const char kButtonNormalStyle[];
extern const char kButtonBusyStyle[];

}  // namespace qvUI
