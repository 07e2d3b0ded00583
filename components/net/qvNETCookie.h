#pragma once
// One cookie as a reply's Set-Cookie header gave it. Cookies are only offered to the caller:
// nothing stores them across requests or sends them back by itself.
#include <string>

namespace qvNET {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // empty unless given
    std::string path;    // empty unless given
    bool httpOnly = false;
    bool secure = false;
};

}  // namespace qvNET
