#pragma once
// qvUI::AppletController: the small status window reached from the tray menu. Owned by the
// application object; GUI thread only.
#include <QObject>

#include <memory>


namespace qvUI {

class AppletController : public QObject {
    Q_OBJECT
public:
    explicit AppletController(QObject* parent = nullptr);
    ~AppletController() override;

    bool isOpen() const;
    // The status window's connection-status controller (the receiver of the connection
    // machine's "status" reactions); null while the status window is not built.
    QObject* statusController() const;

signals:
    void windowOpened(bool open);

public slots:
    void show();
    void hide();
    void onDialogClosed();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
