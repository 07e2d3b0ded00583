#pragma once
// Texts the HTTP response parser and the request share: built once at start-up, read from any
// thread without a lock.
#include <string>

namespace qvNET {

extern const std::string kCookieAttributeSeparator;   // ";"  splits a Set-Cookie value
extern const std::string kHeaderContinuationChars;    // " \t" a line beginning so continues a header
extern const std::string kHeaderLineSeparators;       // "\r\n" each character ends a header line
extern const std::string kHeaderNameSeparator;        // ":"  between a header's name and value
extern const std::string kHttpsSchemePrefix;          // "https://" compared ignoring case

}  // namespace qvNET
