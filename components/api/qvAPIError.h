#pragma once
// The outcome of one web-API call, and one error the API reported.
#include <cstdint>
#include <string>

namespace qvAPI {

enum StatusCode : int {
    kStatusSuccess = 0,       // the return code is 0 (and the subclass read the data it needs)
    kStatusAPIError = 1,      // the reply carries only non-zero return codes
    kStatusBadReply = 2,      // no JSON, missing or malformed return code, unreadable data
    kStatusHttpError = 3,     // a proxy CONNECT other than 200, or an unacceptable HTTP status
    kStatusNetworkError = 4,  // no response at all, or libcurl reported an error
};

struct Error {
    int32_t code = 0;
    std::string message;
};

// The text the sign-in and registration screens put before a code they show:
// below 600 "QV", 600-799 "REG", 800-999 "DSC", 1000-1199 "RES", 1200-1399 "EXT",
// 1400-1699 "CHP", 1700-1899 "TRN", 1900-2099 "UPD", 2100 and above "".
std::string errorCodePrefix(int32_t code);

}  // namespace qvAPI
