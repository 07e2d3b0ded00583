#pragma once
// OpenVPN's real-time messages: lines it sends at any moment, between command replies.
//
//     >NAME:text
//      STATE     <time>,<state>,<reason>,<local address>,<remote address>[,more]
//      LOG       <time>,<flags>,<message>            (see qvOVPNModelLogLine.h)
//      PASSWORD  Need 'Auth' username/password       (asks for the credentials)
//                Verification Failed: 'Auth'[ ...]   (the server refused them)
//                Auth-Token:<token>                  (a session token: a secret)
//      FATAL     <text>                              (OpenVPN is about to end)
//      INFO      <text>                              (first line after connecting)
//      HOLD, ECHO, BYTECOUNT, ...                    (not used by this program)
//
// The name is everything between ">" and the first ":"; the text is everything after that
// colon, further colons included. Every other line (the empty line too) is a command reply.
//
// These are pure functions: the management interface does the logging and the dispatch.
#include <string>

#include "qvOVPNModelState.h"

namespace qvOVPN {
namespace RealTime {

// True for a line that is a real-time message: not empty and starting with ">".
bool isRealTime(const std::string& line);

enum class SplitResult {
    Ok,           // name and text are set
    NoDelimiter,  // no ":" in the line
    NoName,       // ">:" - nothing between ">" and ":"
};
SplitResult split(const std::string& line, std::string& name, std::string& text);

struct PasswordRequest {
    enum Kind {
        NeedAuth,            // "Need 'Auth' ..."; the flags say what it asks for
        VerificationFailed,  // "Verification Failed:" with any reason after it
        Other,               // anything else (the text may hold a secret: see logSafe)
    };
    Kind kind = Other;
    bool wantsUsername = false;  // "username" named after "Need 'Auth'"
    bool wantsPassword = false;  // "password" named after "Need 'Auth'"
};
PasswordRequest parsePasswordRequest(const std::string& text);

// A PASSWORD text fit for a log: everything after its first ":" is replaced by "[...]"
// ("Auth-Token:[...]"); a text without a colon comes back unchanged.
std::string logSafePasswordText(const std::string& text);

enum class StateResult {
    Ok,            // value is set
    TooFewFields,  // three fields or fewer
    Unknown,       // the state name is not one this program knows
};
StateResult parseState(const std::string& text, Model::State::Value& value);

}  // namespace RealTime
}  // namespace qvOVPN
