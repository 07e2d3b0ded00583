#pragma once
// qvUI::ConnectionStatusWidget: the panel of the small status window: a status line over a
// state-coloured background, a running progress bar while something is under way, and one main
// button (connect, disconnect or cancel) besides the close button.
//
// The panel's states, set by setState (one table, kStates in the .cpp, holds the looks):
//
//     0 Connected      "Disconnect" button, still bar       -> 1 (or 2 when the tunnel drops)
//     1 Disconnecting  "Cancel" button (closes the window)  -> 2
//     2 Disconnected   "Connect" button, still bar          -> 3
//     3 Connecting     "Cancel" button, running bar         -> 0, 4, 2
//     4 Cancelling     no button, running bar               -> 2
//
// Any state may follow any other: the panel only shows what it is told. A value outside 0..4
// changes nothing on screen but is stored, and the main button then acts as the close button.
// The panel starts in state 2 (the client's connection machine starts disconnected).
//
// Owns its form and its animation; GUI thread only.
#include <QWidget>

class QMovie;
namespace Ui { class ConnectionStatusWidget; }

namespace qvUI {

class ConnectionStatusWidget : public QWidget {
    Q_OBJECT
public:
    enum State { Connected = 0, Disconnecting = 1, Disconnected = 2, Connecting = 3, Cancelling = 4 };

    explicit ConnectionStatusWidget(QWidget* parent = nullptr);
    ~ConnectionStatusWidget() override;

    void setState(int state);
    int state() const { return m_state; }

signals:
    void buttonClicked();
    void closeClicked();

public slots:
    void onButtonClicked();
    void onCloseClicked();

private:
    Ui::ConnectionStatusWidget* ui;
    int m_state = Disconnected;
    QMovie* m_movie;
    QString m_statusStyle;  // the status line's style at full font size
};

}  // namespace qvUI
