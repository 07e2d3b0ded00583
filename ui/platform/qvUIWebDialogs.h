#pragma once
// qvUI::WebDialogs: the client's two web dialogs (onboarding, Facebook sign-in) behind a narrow
// interface, so that the program itself does not load the web engine. The dialogs and the
// engine live in a small module beside the program ("libquenvar_webdialogs.so" in the program's
// own folder, opened by absolute path), loaded the first time a dialog is made; until then the
// start of the client maps no web engine, its libraries or their data.
//
//     OnboardingWindow   what the main window uses of the onboarding dialog
//     FacebookWindow     what the main window uses of the Facebook sign-in dialog
//     WebDialogs         the module's factory of both
//
// webDialogs() gives the factory: one registered in the process (programs that link the dialogs
// directly, such as the tests, register theirs when they start), else the module's. When the
// module cannot be opened it logs why and gives null; the caller then goes without the dialog.
// The module takes everything of the client it uses (settings, log, accounts) from the program,
// which exports its symbols for it.
//
// GUI thread only: the factory is looked up and the dialogs are made and used there.
#include <QDialog>
#include <QString>
#include <QStringList>

namespace qvACC {
namespace VPN {
class Account;
class AccountsContainer;
}  // namespace VPN
}  // namespace qvACC

namespace qvUI {

class OnboardingWindow : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    virtual void setAffiliateId(const QString& affiliateId) = 0;
    // Starts loading the onboarding page from the start; the dialog shows itself once it has loaded.
    virtual void resetState() = 0;
    virtual bool isLoading() const = 0;
    virtual void stopLoading() = 0;
    virtual int state() const = 0;

signals:
    void authenticated(const QString& subscriberId, const QString& apiToken);
    void cancelled();
    void loaded();
};

class FacebookWindow : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    virtual void setAppId(const QString& appId) = 0;
    virtual void setScope(const QStringList& scope) = 0;
    // Loads the OAuth address and shows the dialog. Needs an application id.
    virtual void start() = 0;

signals:
    void authenticated(const QString& accessToken);
    void canceled();
};

class WebDialogs {
public:
    virtual ~WebDialogs() = default;
    // Both dialogs are top-level windows without a parent; the caller owns them.
    virtual OnboardingWindow* makeOnboarding(qvACC::VPN::AccountsContainer* accounts,
                                             qvACC::VPN::Account* account) = 0;
    virtual FacebookWindow* makeFacebook() = 0;
};

// The factory (see above); null when neither a registered one nor the module is there.
WebDialogs* webDialogs();
// Registers the process's own factory (not owned; it lives as long as the process).
void registerWebDialogs(WebDialogs* factory);

// The module's file name and the C function it exports, which returns its factory.
extern const char kWebDialogsModule[];
extern const char kWebDialogsFactorySymbol[];
using WebDialogsFactoryFunction = WebDialogs* (*)();

}  // namespace qvUI
