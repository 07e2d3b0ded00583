#pragma once
// qvUI::FacebookLoginDialog: gets a Facebook user access token for the share-on-Facebook
// reward through Facebook's OAuth dialog page (client-side flow, response_type=token) in an
// embedded web view. When Facebook redirects to its login-success page, the token is read
// from the address's fragment and authenticated(token) is raised; errors Facebook puts in the
// address close the dialog and raise canceled(). Closing the dialog by hand raises neither.
//
// Trust: the token is read only from an HTTPS address on Facebook's web host (setting
// QV_FACEBOOK_WEB_HOST). Addresses are logged without query and fragment (the token travels
// there). Owned by the main window; GUI thread only.
#include <QString>
#include <QStringList>
#include <QUrl>

#include "qvUIWebAddress.h"
#include "qvUIWebDialogs.h"

class QProgressBar;
class QWebView;

namespace qvUI {

class FacebookLoginDialog : public FacebookWindow {
    Q_OBJECT
public:
    explicit FacebookLoginDialog(QWidget* parent = nullptr);
    ~FacebookLoginDialog() override;

    void setAppId(const QString& appId) override { m_appId = appId; }
    void setScope(const QStringList& scope) override { m_scope = scope; }
    // Loads the OAuth address and shows the dialog. Needs an application id.
    void start() override;

    // The OAuth dialog address for the application id and scope set.
    QString oauthAddress() const;
    const WebAddress::Error& lastError() const { return m_error; }

public slots:
    void loadStarted();
    void loadFinished();
    void progressUpdate(int percent);
    void urlChanged(const QUrl& url);
    void showErrorDialog();

private:
    bool errorCheck(const QUrl& url);

    QString m_appId;
    QStringList m_scope;
    QWebView* m_webView;
    QProgressBar* m_progressBar;
    WebAddress::Error m_error;
};

}  // namespace qvUI
