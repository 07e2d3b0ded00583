#pragma once
// qvUI::AppletController: the small status window (the applet) reached from the tray menu: a
// frameless, draggable dialog with the connection status panel. It shows and hides the window,
// remembers where the user left it (in memory only; (0, 0) means no position) and reports every
// opening and closing through windowOpened.
//
// Owned by the application object for the whole run; owns the dialog and the panel's
// controller; GUI thread only.
#include <QObject>
#include <QPoint>

#include <memory>

namespace qvUI {

class AppletDialog;
class ConnectionStatusController;

class AppletController : public QObject {
    Q_OBJECT
public:
    explicit AppletController(QObject* parent = nullptr);
    ~AppletController() override;

    bool isOpen() const;
    // The controller of the window's status panel: it takes the connection machine's state
    // entries and relays the panel's button.
    ConnectionStatusController* connectionStatusController() const;
    QObject* statusController() const;
    AppletDialog* dialog() const;
    QPoint rememberedPosition() const;

signals:
    void windowOpened(bool open);

public slots:
    void show();
    void hide();

private slots:
    void onDialogClosed();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
