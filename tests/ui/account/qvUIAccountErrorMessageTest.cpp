// The user messages of the sign-in and account-creation controllers for finished requests: one
// table of replies (API codes, a custom message, HTTP and CONNECT statuses, network codes) to
// both flavours' texts, and the rich-text form that keeps a reply's text from becoming markup.
#include <gtest/gtest.h>

#include <memory>

#include "qvACCSubscriberLoginRequest.h"
#include "qvAPIResponder.h"
#include "qvCORSettings.h"
#include "qvNETHttpResponse.h"
#include "qvTESTQt.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIAccountFlow.h"
#include "qvUILoginController.h"
#include "qvUIRegisterController.h"

namespace {

// Answers with a response the test made.
class CannedResponder : public qvAPI::Responder {
public:
    // Builds one finished response up front and hands the same object to every send. The network
    // code, HTTP status and CONNECT status are set directly. A JSON header block and the body are
    // then fed through the header and body data calls, and finish closes the response.
    CannedResponder(int network, int http, int connect, const std::string& body) {
        response_ = std::make_shared<qvNET::HttpResponse>();
        response_->setNetworkCode(network);
        response_->setHttpStatus(http);
        response_->setConnectStatus(connect);
        // The error text follows the network code: 0 gets No error, and any other code gets the
        // connect-failure text. The leading blank is why the Network7 sign-in row reads "(NET7).
        // Couldn't connect to server".
        response_->setErrorText(network == 0 ? "No error" : " Couldn't connect to server");
        // The same 200 JSON header block for every row, so only the setters and the body differ
        // between rows.
        const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
        response_->onHeaderData(headers.data(), headers.size());
        response_->onBodyData(body.data(), body.size());
        response_->finish();
    }
    qvNET::HttpResponsePtr send(const qvNET::HttpRequestPtr&) override { return response_; }

private:
    qvNET::HttpResponsePtr response_;
};

// Builds a reply body whose return_code object has the code as its only key, plus a data object
// holding a message only when custom is non-empty. For example, apiError(610) gives
// {"return_code": {"610": "server text"}, "data": {}}.
std::string apiError(int code, const std::string& custom = "") {
    std::string body = R"({"return_code": {")" + std::to_string(code) + R"(": "server text"}, "data": {)";
    // The server's own text for a code appears in no expected message. Only this custom message
    // replaces the controller's text, as the CustomMessageWins row shows even for code 610.
    if (!custom.empty()) body += R"("message": ")" + custom + "\"";
    return body + "}}";
}

const QString kSupport = "support@quenvar.invalid";
const QString kHost = "accounts.quenvar.invalid";

// One table row: the reply's network code, HTTP status, CONNECT status and body, then the expected
// sign-in text and account-creation text.
struct MessageCase {
    const char* name;
    int network;
    int http;
    int connect;
    std::string body;
    QString signIn;
    QString registration;
};

// Parameterised over the table below. Each row runs in a fresh web API fixture, and the canned
// responder replaces the network.
class ErrorMessageTable : public qvTEST::WebAPITest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ErrorMessageTable, GivesEachFlavoursText) {
    const MessageCase& c = GetParam();
    // A sign-in request serves both columns: the two controllers' errorMessage functions read the
    // same finished request and differ only in wording.
    qvACC::SubscriberLoginRequest request(qvACC::Subscriber("me@example.com", qvACC::hashPassword("secret")));
    request.setResponder(std::make_shared<CannedResponder>(c.network, c.http, c.connect, c.body));
    request.perform();
    EXPECT_EQ(qvUI::LoginController::errorMessage(request.request()), c.signIn);
    EXPECT_EQ(qvUI::RegisterController::errorMessage(request.request()), c.registration);
}

// Code 610 ends with the account host: as a link on sign-in, and as plain text with a full stop on
// account creation.
const QString kDeviceLimit = "Max number of devices reached. Remove device/upgrade your plan at ";

// Each instance is named after the row's name field, so a failing row shows as, for example,
// Replies/ErrorMessageTable.GivesEachFlavoursText/Http503.
INSTANTIATE_TEST_SUITE_P(
    Replies, ErrorMessageTable,
    ::testing::Values(
        MessageCase{"Code610LinksOnSignInOnly", 0, 200, 0, apiError(610),
                    kDeviceLimit + "<a href=\"https://" + kHost + "/\">" + kHost + "</a>", kDeviceLimit + kHost + "."},
        MessageCase{"Code1NamesSupport", 0, 200, 0, apiError(1),
                    "Oops, something went wrong! Contact Quenvar support at " + kSupport + ".",
                    "Oops, something went wrong! Contact Quenvar support at " + kSupport + "."},
        MessageCase{"Code20AmpersandOrAnd", 0, 200, 0, apiError(20),
                    "Session timed out. Quit Quenvar & try again or contact support at " + kSupport + ".",
                    "Session timed out. Quit Quenvar and try again or contact support at " + kSupport + "."},
        MessageCase{"Code601", 0, 200, 0, apiError(601), "This email is in use by another account. Please try again.",
                    "This email is in use by another account. Please try again."},
        MessageCase{"Code999UnlistedWithPrefix", 0, 200, 0, apiError(999), "API error: (DSC999)",
                    "API error: (DSC999)"},
        MessageCase{"Code5UnlistedQV", 0, 200, 0, apiError(5), "API error: (QV5)", "API error: (QV5)"},
        MessageCase{"Code2500WithoutPrefix", 0, 200, 0, apiError(2500), "API error: (2500)", "API error: (2500)"},
        MessageCase{"Code1700", 0, 200, 0, apiError(1700), "No account associated with this email",
                    "No account associated with this email"},
        MessageCase{"CustomMessageWins", 0, 200, 0, apiError(610, "Remove <b>a</b> device"), "Remove <b>a</b> device",
                    "Remove <b>a</b> device"},
        MessageCase{"Http503", 0, 503, 0, "", "HTTP error: (HTTP503).", "HTTP error: (HTTP503)."},
        MessageCase{"Connect407", 0, 200, 407, "",
                    "An HTTP proxy is preventing signing in. Please check your internet connection.",
                    "An HTTP proxy is preventing signing in. Please check your internet connection."},
        MessageCase{"Network6", 6, 0, 0, "", "Could not connect to the internet. Please check your internet connection.",
                    "Could not connect to the internet. Please check your internet connection."},
        MessageCase{"Network56", 56, 0, 0, "",
                    "Could not connect to the internet. Please check your internet connection.",
                    "Could not connect to the internet. Please check your internet connection."},
        MessageCase{"Network7", 7, 0, 0, "", "Network Error: (NET7). Couldn't connect to server",
                    "Network error: (NET7)."},
        MessageCase{"NoReasonKnown", 0, 200, 0, R"({"return_code": {"0": "OK"}})", "An error occurred while signing in.",
                    "An error occurred while signing in."}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

class AccountMessageRichText : public qvTEST::WebAPITest {};

// errorMessage returns a custom message with its markup untouched (CustomMessageWins), so escaping
// falls to richText. richText must keep the 610 link LoginController builds, yet turn the same tag
// coming from reply text into &lt; entities.
TEST_F(AccountMessageRichText, OnlyTheLocallyBuiltLinkStaysMarkup) {
    qvACC::SubscriberLoginRequest request(qvACC::Subscriber("me@example.com", qvACC::hashPassword("secret")));
    request.setResponder(std::make_shared<CannedResponder>(0, 200, 0, apiError(610)));
    request.perform();
    const QString link = qvUI::LoginController::errorMessage(request.request());
    EXPECT_EQ(qvUI::AccountFlow::richText(link), link);

    const QString planted = "Visit <a href=\"https://elsewhere.invalid/\">your account</a>";
    const QString shown = qvUI::AccountFlow::richText(planted);
    EXPECT_FALSE(shown.contains("<a href"));
    EXPECT_TRUE(shown.contains("&lt;a href"));
}

}  // namespace
