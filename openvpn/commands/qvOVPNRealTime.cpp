/*
 * Pure parsing of real-time lines. isRealTime picks them out and split separates name from text.
 * parsePasswordRequest and parseState read the PASSWORD and STATE texts, and logSafePasswordText
 * masks what follows the first colon.
 */
#include "qvOVPNRealTime.h"

#include <vector>

namespace qvOVPN {
namespace RealTime {
namespace {

constexpr char kNeedAuth[] = "Need 'Auth'";
constexpr std::string::size_type kNeedAuthLength = sizeof(kNeedAuth) - 1;
constexpr char kVerificationFailed[] = "Verification Failed:";

// rfind from position 0 can only match at the start, so this tests the prefix without scanning the
// whole text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::string::size_type begin = 0;
    for (;;) {
        const std::string::size_type comma = text.find(',', begin);
        // Keeps empty fields: "a,,b," gives four, and a text without a comma gives one.
        fields.push_back(text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
        if (comma == std::string::npos) return fields;
        begin = comma + 1;
    }
}

}  // namespace

bool isRealTime(const std::string& line) { return !line.empty() && line[0] == '>'; }

SplitResult split(const std::string& line, std::string& name, std::string& text) {
    // The first character is skipped as the ">", so a colon at index 1 means an empty name.
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos) return SplitResult::NoDelimiter;
    if (colon == 1) return SplitResult::NoName;
    name = line.substr(1, colon - 1);
    text = line.substr(colon + 1);
    return SplitResult::Ok;
}

PasswordRequest parsePasswordRequest(const std::string& text) {
    PasswordRequest request;
    if (startsWith(text, kNeedAuth)) {
        request.kind = PasswordRequest::NeedAuth;
        // Both searches start after "Need 'Auth'", so "Need 'Auth' username/password" sets both
        // flags.
        request.wantsUsername = text.find("username", kNeedAuthLength) != std::string::npos;
        request.wantsPassword = text.find("password", kNeedAuthLength) != std::string::npos;
    } else if (startsWith(text, kVerificationFailed)) {
        request.kind = PasswordRequest::VerificationFailed;
    }
    return request;
}

std::string logSafePasswordText(const std::string& text) {
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos) return text;
    // "Auth-Token:abc" becomes "Auth-Token:[...]", and "Verification Failed: 'Auth'" becomes
    // "Verification Failed:[...]".
    return text.substr(0, colon + 1) + "[...]";
}

StateResult parseState(const std::string& text, Model::State::Value& value) {
    const std::vector<std::string> fields = splitFields(text);
    // Four fields are needed though only the state and reason are read: "1,CONNECTED,SUCCESS" is
    // refused.
    if (fields.size() <= 3) return StateResult::TooFewFields;
    value = Model::State::fromString(fields[1], fields[2]);
    return value == Model::State::Unknown ? StateResult::Unknown : StateResult::Ok;
}

}  // namespace RealTime
}  // namespace qvOVPN
