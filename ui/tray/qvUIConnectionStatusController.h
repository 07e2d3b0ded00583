#pragma once
// qvUI::ConnectionStatusController: drives a connection status panel from the client's
// connection states (one slot per state the panel shows) and relays the panel's main button.
// Neither the panel nor the controller owns the other; the applet controller owns both and
// keeps them for the whole run. GUI thread only.
#include <QObject>

#include <memory>

namespace qvUI {

class ConnectionStatusWidget;

class ConnectionStatusController : public QObject {
    Q_OBJECT
public:
    explicit ConnectionStatusController(ConnectionStatusWidget* widget, QObject* parent = nullptr);
    ~ConnectionStatusController() override;

signals:
    void buttonClicked();

public slots:
    void connected();
    void disconnecting();
    void disconnected();
    void connecting();
    void cancelling();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
