/*
 * Gives each shared parsing and scheme text its single definition as a namespace-scope constant.
 */
#include "qvNETHttpConstants.h"

namespace qvNET {

const std::string kCookieAttributeSeparator = ";";
const std::string kHeaderContinuationChars = " \t";
const std::string kHeaderLineSeparators = "\r\n";
const std::string kHeaderNameSeparator = ":";
const std::string kHttpsSchemePrefix = "https://";

}  // namespace qvNET
