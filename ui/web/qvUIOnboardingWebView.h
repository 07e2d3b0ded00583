#pragma once
// qvUI::OnboardingWebView: the onboarding dialog's main web view. Page script may open one
// browser window (the payment window): it is shown in the dialog's pop-up view, in place of
// this view. Modal dialog windows are refused. The pop-up view belongs to the dialog; the
// dialog sets it right after building both. GUI thread only.
#include <QWebView>

namespace qvUI {

class OnboardingWebView : public QWebView {
    Q_OBJECT
public:
    explicit OnboardingWebView(QWidget* parent = nullptr);

    void setPopupView(QWebView* popupView) { m_popupView = popupView; }

protected:
    QWebView* createWindow(QWebPage::WebWindowType type) override;

private:
    QWebView* m_popupView = nullptr;  // not owned
};

}  // namespace qvUI
