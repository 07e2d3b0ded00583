#pragma once
// qvUI::WelcomeController: the companion of the account flows for the welcome slides. The
// application owns one and quits on `aborted`; nothing in the client raises its signals (the
// welcome slides are never shown), so it only offers this interface. GUI thread.
#include <QObject>

#include <boost/shared_ptr.hpp>

namespace qvUI {

class WelcomeController : public QObject {
    Q_OBJECT
public:
    WelcomeController();
    ~WelcomeController() override;

    class Impl;

signals:
    void aborted();
    void registerUser();
    void loginUser();

private:
    boost::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
