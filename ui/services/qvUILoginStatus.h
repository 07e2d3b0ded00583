#pragma once
// qvUI::LoginStatus: what a poller asks of the account machine (qvUI::LoginStateMachine, which
// implements it), so that the pollers do not depend on the machine and the application that
// wires it. GUI thread only, as the machine.
namespace qvUI {

class LoginStatus {
public:
    // True while nobody is signed in (the machine's LoggedOut state).
    virtual bool isLoggedOut() const = 0;

protected:
    ~LoginStatus() = default;
};

}  // namespace qvUI
