/*
 * Routes windows opened by page script into the dialog's pop-up view, which takes this view's
 * place. Other window types, or no pop-up view set, get null.
 */
#include "qvUIOnboardingWebView.h"

#include "qvCORLog.h"
#include "qvUIWebAddress.h"

namespace qvUI {

OnboardingWebView::OnboardingWebView(QWidget* parent) : QWebView(parent) {}

QWebView* OnboardingWebView::createWindow(QWebPage::WebWindowType type) {
    if (WebAddress::testingLogs()) QV_LOG_DEBUG("ui", "createWindow called, type =" << static_cast<int>(type));
    if (type != QWebPage::WebBrowserWindow || m_popupView == nullptr) return nullptr;
    hide();
    m_popupView->show();
    return m_popupView;
}

}  // namespace qvUI
