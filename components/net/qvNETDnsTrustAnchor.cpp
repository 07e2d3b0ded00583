/*
 * Builds the seed text and the location of the validating resolver's trust-anchor file. One helper
 * turns each table entry into a libunbound anchor line, and the seed joins the entries in table
 * order. The path is derived from the process-wide application information.
 */
#include "qvNETDnsTrustAnchor.h"

#include "qvAIAppInfo.h"

namespace qvNET {
namespace {

// Both members point at string literals in the table below, so an entry owns no memory and the
// table needs no cleanup.
struct RootKey {
    const char* keyTag;
    const char* publicKey;  // Base64 of the DNSKEY public-key field (exponent length, exponent, modulus)
};

// The root zone's key-signing keys as IANA publishes them.
const RootKey kRootKeys[] = {
    {"20326",
     "AwEAAaz/tAm8yTn4Mfeh5eyI96WSVexTBAvkMgJzkKTOiW1vkIbzxeF3+/4RgWOq7HrxRixHlFlExOLAJr5emLvN7SWXgnLh4+B5xQlNVz8Og8kvArM"
     "tNROxVQuCaSnIDdD5LKyWbRd2n9WGe2R8PzgCmr3EgVLrjyBxWezF0jLHwVN8efS3rCj/EWgvIWgb9tarpVUDK/b58Da+sqqls3eNbuv7pr+eoZG+"
     "SrDK6nWeL3c6H5Apxz7LjVc1uTIdsIXxuOLYA4/ilBmSVIzuDWfdRUfhHdY6+cn8HFRm+2hM8AnXGXws9555KrUB5qihylGa8subX2Nn6UwNR1AkUTV"
     "74bU="},
    {"19036",
     "AwEAAagAIKlVZrpC6Ia7gEzahOR+9W29euxhJhVVLOyQbSEW0O8gcCjFFVQUTf6v58fLjwBd0YI0EzrAcQqBGCzh/RStIoO8g0NfnfL2MTJRkxoXbf"
     "DaUeVPQuYEhg37NZWAJQ9VnMVDxP/VHL496M/QZxkjf5/Efucp2gaDX6RS6CXpoY68LsvPVjR0ZSwzz1apAzvN9dlzEheX7ICJBBtuA6G3LQpzW5hO"
     "A2hzCTMjJPJ8LbqF6dsV6DoBQzgul0sGIcGOYl7OyQdXfZ57relSQageu+ipAdTTJ25AsRTAoub8ONGcLmqrAmRLKBP1dfwhYB4N7knNnulqQxA+Uk"
     "1ihz0="},
};

// Only the key tag and the Base64 data differ from one line to the next; the owner, TTL, class,
// type and state suffix are the same text for every key.
std::string anchorLine(const RootKey& key) {
    return std::string(".    172800    IN    DNSKEY    257 3 8 ") + key.publicKey + " ;{id = " + key.keyTag +
           " (ksk), size = 2048b} ;;state=2 [  VALID  ] ;;count=0 ;;lastchange=1505129764 ;;Mon Sep 11 13:36:04 2017";
}

}  // namespace

// Line order follows table order, so reordering the table reorders the seed.
std::string rootTrustAnchorText() { return anchorLine(kRootKeys[0]) + "\n" + anchorLine(kRootKeys[1]); }

std::string trustAnchorPath() {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    // An empty path means no anchor location is known, whether the information is missing here or
    // the cache folder is empty below.
    if (info == nullptr) return "";
    const std::string folder = info->path(qvAI::kApplicationCachePath).string();
    if (folder.empty()) return "";
    return folder + "/trust-anchor-file";
}

}  // namespace qvNET
