/*
 * Turns a finished account request into the user's failure message by checking, in order, its API
 * errors, HTTP status, proxy CONNECT status and network code, falling back to a generic text. API
 * codes map through a static table. Its texts are translated in the sign-in or account-creation
 * controller's context, and the support address fills their "%1". Only the sign-in flavour of code
 * 610 carries markup, and richText recognises that message by building it again and comparing.
 */
#include "qvUIAccountMessages.h"

#include <QCoreApplication>
#include <QTextDocument>

#include <map>

#include "qvAPIRequest.h"
#include "qvCORSettings.h"

namespace qvUI {
namespace AccountMessages {

namespace {

// The flavour picks the translation context, so the same source text may read differently on the
// sign-in and account-creation pages.
const char* context(Flavour flavour) {
    return flavour == Flavour::SignIn ? "qvUI::LoginController" : "qvUI::RegisterController";
}

QString tr(Flavour flavour, const char* text) { return QCoreApplication::translate(context(flavour), text); }

QString support() { return QString::fromStdString(qvCOR::setting(qvCOR::Setting::SupportEmailAddress)); }

// The staging accounts host is used whenever QV_STAGING is defined, both in the 610 link and in
// the registration wording.
QString accountsHost() {
    const auto host =
        qvCOR::isDefined("QV_STAGING") ? qvCOR::Setting::AccountsSiteStagingHost : qvCOR::Setting::AccountsSiteHost;
    return QString::fromStdString(qvCOR::setting(host));
}

// The one message with markup: the device limit, linking to the accounts web site.
QString deviceLimitLink() {
    // The host is escaped before it goes into both the href and the link text, and the translated
    // lead-in is escaped too, so the anchor is the only markup.
    const QString host = accountsHost().toHtmlEscaped();
    return tr(Flavour::SignIn, "Max number of devices reached. Remove device/upgrade your plan at ").toHtmlEscaped() +
           QStringLiteral("<a href=\"https://%1/\">%1</a>").arg(host);
}

// Table texts; "%1" stands for the support address.
const std::map<int, const char*>& apiTexts() {
    // These shared texts serve several codes each; a "%1" in them is filled with the support
    // address in apiErrorMessage.
    static const char* const kOops = "Oops, something went wrong! Contact Quenvar support at %1.";
    static const char* const kWrong = "Your email and/or password are incorrect. Please try again.";
    static const char* const kDevice =
        "Device does not exist. Visit the Quenvar website to manage your account's device list.";
    static const char* const kLater = "Try again later or contact Quenvar support at %1.";
    // A code missing from this table falls through to the generic "API error" text.
    static const std::map<int, const char*> texts = {
        {1, kOops},
        {3, "Please enter a valid email address and try again."},
        {4, "Please enter a valid password and try again."},
        {7, kWrong},
        {8, kDevice},
        {9, kDevice},
        {10, kWrong},
        {11, "The email you entered is invalid. Please try again."},
        {12, "Try signing in again or contact Quenvar support at %1."},
        {19, "Invalid client."},
        {20, "Session timed out. Quit Quenvar & try again or contact support at %1."},
        {21, "Please quit Quenvar and try again or contact support at %1."},
        {22, kOops},
        {23, "Please sign out and try again or contact support at %1."},
        {24, "Please check your credentials and try again."},
        {26, kOops},
        {27, "Account no longer active. Contact Quenvar support at %1."},
        {28, "The subscriber is not in the Quenvar network"},
        {601, "This email is in use by another account. Please try again."},
        {602, "Please contact Quenvar support at %1."},
        {603, kOops},
        {604, kOops},
        {605, kOops},
        {606, "An error occurred during registration. Contact Quenvar support at %1."},
        {608, "The redemption code has already been claimed."},
        {609, "Sorry! This Quenvar account is not supported on Mac and Windows."},
        {611, "This device cannot be registered. There is no plan that supports this device type."},
        {800, kLater},
        {801, kLater},
        {802, "Oops, something went wrong. Please contact Quenvar support at %1."},
        {1700, "No account associated with this email"},
    };
    return texts;
}

QString apiErrorMessage(const qvAPI::Request& request, Flavour flavour) {
    // Only the first error's code counts; errorMessage calls this only when the list is non-empty.
    const int code = request.errors().front().code;
    // A custom message in the reply wins over every code, including 610.
    if (!request.customMessage().empty()) return QString::fromStdString(request.customMessage());
    if (code == 610) {
        // Code 610 for registration gets the plain host followed by a period, with no link.
        if (flavour == Flavour::SignIn) return deviceLimitLink();
        return tr(flavour, "Max number of devices reached. Remove device/upgrade your plan at ") + accountsHost() +
               QStringLiteral(".");
    }
    // For registration, code 20 has its own wording ("and" instead of "&"); sign-in takes the
    // table text.
    if (code == 20 && flavour == Flavour::Registration) {
        return tr(flavour, "Session timed out. Quit Quenvar and try again or contact support at %1.").arg(support());
    }
    const auto text = apiTexts().find(code);
    if (text != apiTexts().end()) {
        const QString translated = tr(flavour, text->second);
        // arg() is called only when a placeholder exists, so texts without "%1" come back
        // unchanged.
        return translated.contains(QLatin1String("%1")) ? translated.arg(support()) : translated;
    }
    // The code's prefix comes first, then the number, e.g. code 999 gives "API error:
    // (<prefix>999)".
    return tr(flavour, "API error: (%1%2)")
        .arg(QString::fromStdString(qvAPI::errorCodePrefix(code)), QString::number(code));
}

}  // namespace

QString errorMessage(const qvAPI::Request& request, Flavour flavour) {
    // The first check that finds a failure decides the message; later fields are not looked at.
    if (!request.errors().empty()) return apiErrorMessage(request, flavour);
    const int http = request.httpStatus();
    // A status of 0 or 200 moves on to the next check; 503, for example, gives "HTTP error:
    // (HTTP503).".
    if (http != 0 && http != 200) return tr(flavour, "HTTP error: (HTTP%1).").arg(http);
    const int connect = request.connectStatus();
    if (connect != 0 && connect != 200) {
        return tr(flavour, "An HTTP proxy is preventing signing in. Please check your internet connection.");
    }
    const int network = request.networkCode();
    if (network != 0) {
        if (network == 6 || network == 56) {
            return tr(flavour, "Could not connect to the internet. Please check your internet connection.");
        }
        // Registration leaves out the network error text; sign-in appends it right after the
        // period.
        if (flavour == Flavour::Registration) return tr(flavour, "Network error: (NET%1).").arg(network);
        return tr(flavour, "Network Error: (NET%1).").arg(network) +
               QString::fromStdString(request.networkErrorText());
    }
    // Reached when the request recorded no failure in any field.
    return tr(flavour, "An error occurred while signing in.");
}

QString richText(const QString& message) {
    // Matching the freshly built link singles out the one markup message; every other text, custom
    // reply messages included, is escaped as plain text.
    if (message == deviceLimitLink()) return message;
    return Qt::convertFromPlainText(message, Qt::WhiteSpaceNormal);
}

}  // namespace AccountMessages
}  // namespace qvUI
