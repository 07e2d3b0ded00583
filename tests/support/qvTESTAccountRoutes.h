#pragma once
// The account calls of the web API on the HTTPS stand-in: one route per call, each answering
// the call's reply shape, and knobs for the ways a reply goes wrong.
//
//     qvTEST::serveAccountRoutes(server);                               // every call succeeds
//     qvTEST::serveAccountRoutes(server, qvTEST::AccountFault::MissingCookie);
//     server.setReply("/v2/geo_lookup", qvTEST::accountReply(R"({"geo": {}})"));
//
// A successful reply carries return code 0, the route's "data" and the cookie
// "api_session=<kReplyToken>". The torrent list names the client id "qv0211".
#include <string>
#include <vector>

#include "qvTESTHttpStandIn.h"

namespace qvTEST {

enum class AccountFault {
    None,
    APIError,       // return code 1003 with its message, no data, the cookie still set
    MissingCookie,  // the right reply without the "api_session" cookie
    BadJSON,        // a body that is no JSON
    HttpError,      // HTTP 500
    Stall,          // the request is read and never answered
};

struct AccountRoute {
    std::string path;  // "/v2/subscriber_usage"
    std::string data;  // the JSON text of "data"
};

extern const char kReplyToken[];

const std::vector<AccountRoute>& accountRoutes();
// The data of one route's path ("" for an unknown path).
std::string accountRouteData(const std::string& path);
HttpReply accountReply(const std::string& data, AccountFault fault = AccountFault::None);
// The refusal of an address change ("update_subscriber"): the address belongs to another account.
HttpReply emailInUseReply();
// Sets the reply of every route.
void serveAccountRoutes(HttpStandIn& server, AccountFault fault = AccountFault::None);

}  // namespace qvTEST
