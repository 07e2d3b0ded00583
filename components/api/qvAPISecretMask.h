#pragma once
// Masks secret values in a JSON text before it reaches a log line.
//
// The value of every member whose key is "api_session" or "device_id" or contains "password"
// or "token" (ignoring case: "password", "device_password", "auto_login_token", ...)
// becomes "***", whatever its type; everything else is kept byte for byte. Works on a
// token scan, so a broken or truncated document is masked as far as it goes and never
// makes the caller fail.
#include <string>

namespace qvAPI {

std::string maskSecrets(const std::string& json);

}  // namespace qvAPI
