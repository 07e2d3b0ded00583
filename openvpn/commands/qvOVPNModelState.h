#pragma once
// OpenVPN's connection states as its management interface reports them in ">STATE:" messages.
//
// OpenVPN's name          value                       meaning
//   CONNECTING            Connecting                  starting the connection
//   TCP_CONNECT           TCPConnect                  TCP connection to the server under way
//   WAIT                  Wait                        waiting for the server's first reply
//   AUTH                  Auth                        authenticating
//   GET_CONFIG            GetConfig                   fetching the pushed options
//   ASSIGN_IP             AssignIP                    setting the tunnel address
//   ADD_ROUTES            AddRoutes                   adding the routes
//   CONNECTED             Connected                   the tunnel is up
//   RECONNECTING          ReconnectingRestart         restarting (any reason but init_instance)
//   RECONNECTING          ReconnectingInitInstance    restarting with the reason "init_instance"
//   EXITING               Exiting                     OpenVPN is ending
//   anything else         Unknown                     a name this program does not know
//
// Names are compared exactly: OpenVPN sends them in capitals.
#include <string>

namespace qvOVPN {
namespace Model {
namespace State {

// A fixed underlying type, so any number (one read from a peer, for instance) is a valid Value
// that toString can show as "<unknown>".
enum Value : int {
    Connecting = 0,
    TCPConnect = 1,
    Wait = 2,
    Auth = 3,
    GetConfig = 4,
    AssignIP = 5,
    AddRoutes = 6,
    Connected = 7,
    ReconnectingRestart = 8,
    ReconnectingInitInstance = 9,
    Exiting = 10,
    Unknown = 11,
};

// The display name ("Connecting", ..., "Exiting"); "<unknown>" for Unknown and for any value
// outside the enumeration.
std::string toString(Value value);

// OpenVPN's state name, with the reason field that tells the two kinds of RECONNECTING apart.
Value fromString(const std::string& name, const std::string& reason);

}  // namespace State
}  // namespace Model
}  // namespace qvOVPN
