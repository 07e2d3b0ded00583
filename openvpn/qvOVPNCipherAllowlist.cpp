#include "qvOVPNCipherAllowlist.h"

#include <vector>

#include "qvCORStrings.h"
#include "qvOVPNCipherSettings.h"

namespace qvOVPN {
namespace {

enum Take { In, Out };

// A family of values: whether it is taken, its members as OpenVPN 2.6 on OpenSSL 3 lists them
// ("openvpn --show-ciphers", "--show-digests", "--show-tls"), and why; for a family that is
// out, the why is also the refusal's text.
struct Family {
    Take take;
    std::vector<const char*> names;
    const char* why;
};

// "cipher": the data channel cipher. OpenVPN negotiates from "data-ciphers", which the
// service fills with OpenVPN's own list and this cipher (qvOVPNDataCiphers.h); "cipher" itself
// is what an older server without negotiation gets. A cipher OpenSSL cannot fetch stops
// OpenVPN ("Cipher ... not supported"), so a name outside these families is refused too.
const Family kCiphers[] = {
    {In, {"AES-128-GCM", "AES-192-GCM", "AES-256-GCM", "ARIA-128-GCM", "ARIA-192-GCM", "ARIA-256-GCM", "CHACHA20-POLY1305"},
     "AEAD: each packet encrypted and authenticated in one; OpenVPN's own choices are among them"},
    {In, {"AES-128-CBC",  "AES-192-CBC",  "AES-256-CBC",  "AES-128-CFB", "AES-192-CFB", "AES-256-CFB",
          "AES-128-CFB1", "AES-192-CFB1", "AES-256-CFB1", "AES-128-CFB8", "AES-192-CFB8", "AES-256-CFB8",
          "AES-128-OFB",  "AES-192-OFB",  "AES-256-OFB"},
     "AES, a 128-bit block cipher, in the modes OpenVPN uses for data; \"auth\" authenticates each packet"},
    {In, {"ARIA-128-CBC",  "ARIA-192-CBC",  "ARIA-256-CBC",  "ARIA-128-CFB", "ARIA-192-CFB", "ARIA-256-CFB",
          "ARIA-128-CFB1", "ARIA-192-CFB1", "ARIA-256-CFB1", "ARIA-128-CFB8", "ARIA-192-CFB8", "ARIA-256-CFB8",
          "ARIA-128-OFB",  "ARIA-192-OFB",  "ARIA-256-OFB",
          "CAMELLIA-128-CBC",  "CAMELLIA-192-CBC",  "CAMELLIA-256-CBC",  "CAMELLIA-128-CFB",  "CAMELLIA-192-CFB",
          "CAMELLIA-256-CFB",  "CAMELLIA-128-CFB1", "CAMELLIA-192-CFB1", "CAMELLIA-256-CFB1", "CAMELLIA-128-CFB8",
          "CAMELLIA-192-CFB8", "CAMELLIA-256-CFB8", "CAMELLIA-128-OFB",  "CAMELLIA-192-OFB",  "CAMELLIA-256-OFB",
          "SM4-CBC", "SM4-CFB", "SM4-OFB"},
     "ARIA, Camellia and SM4, 128-bit block ciphers of OpenSSL's default provider: as AES"},
    {Out, {"none"}, "\"none\" is no cipher"},
    {Out, {"NULL"}, "NULL is no cipher"},
    {Out, {"DES-CBC", "DES-CFB", "DES-CFB1", "DES-CFB8", "DES-OFB", "DES-EDE-CBC", "DES-EDE-CFB", "DES-EDE-OFB",
           "DES-EDE3-CBC", "DES-EDE3-CFB", "DES-EDE3-CFB1", "DES-EDE3-CFB8", "DES-EDE3-OFB", "DESX-CBC"},
     "DES and triple DES are 64-bit block ciphers, which a long tunnel's traffic wears out (Sweet32)"},
    {Out, {"BF-CBC", "BF-CFB", "BF-OFB", "CAST5-CBC", "CAST5-CFB", "CAST5-OFB", "IDEA-CBC", "IDEA-CFB", "IDEA-OFB",
           "RC2-CBC", "RC2-40-CBC", "RC2-64-CBC", "RC2-CFB", "RC2-OFB"},
     "a 64-bit block cipher, which a long tunnel's traffic wears out (Sweet32)"},
    {Out, {"RC4", "RC4-40", "RC4-HMAC-MD5"}, "RC4 is a broken stream cipher"},
};
constexpr char kUnknownCipher[] = "not a data channel cipher of the allowlist";

// "auth": the HMAC digest of the data channel's packets (with a non-AEAD cipher) and of the
// tls-auth key's control packets. A digest OpenSSL cannot fetch, or one HMAC cannot use, stops
// OpenVPN.
const Family kDigests[] = {
    {In, {"SHA1"}, "OpenVPN's own default; HMAC-SHA1 holds, as an HMAC does not rest on collisions"},
    {In, {"SHA224", "SHA256", "SHA384", "SHA512", "SHA512-224", "SHA512-256"}, "SHA-2"},
    {In, {"SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"}, "SHA-3"},
    {In, {"BLAKE2s256", "BLAKE2b512", "RIPEMD160", "SM3"}, "digests of 160 bits and more of the default provider"},
    {Out, {"none"}, "\"none\" is no digest"},
    {Out, {"NULL"}, "NULL is no digest: packets go unauthenticated"},
    {Out, {"MD4", "MD5", "MD5-SHA1"}, "MD4 and MD5 are broken digests"},
    {Out, {"SHAKE128", "SHAKE256", "KECCAK-KMAC-128", "KECCAK-KMAC-256"},
     "an extendable-output function, which makes no HMAC: OpenVPN stops"},
    {Out, {"MDC2", "WHIRLPOOL"}, "only in OpenSSL's legacy provider, which OpenVPN here does not load"},
};
constexpr char kUnknownDigest[] = "not a digest of the allowlist";

// "tls-version-min": compared as written, as OpenVPN does.
const Family kTlsVersions[] = {
    {In, {"1.2", "1.2 or-highest", "1.3", "1.3 or-highest"}, "OpenVPN 2.6's own floor (1.2) or above it"},
    {Out, {"1.0", "1.0 or-highest"}, "TLS 1.0 is below 1.2"},
    {Out, {"1.1", "1.1 or-highest"}, "TLS 1.1 is below 1.2"},
};
constexpr char kUnknownTlsVersion[] = "not a TLS version of 1.2 or above";

// "tls-auth": the deployment places the key beside the configuration; nothing writes it.
const Family kTlsAuth[] = {
    {In, {"ta.key 1"}, "the deployment's key, in the client's direction"},
};
constexpr char kOtherTlsAuth[] = "only the deployment's key \"ta.key\" in direction 1";

// "tls-cipher": the control channel's TLS 1.2 suites (TLS 1.3 takes its own from OpenSSL).
// OpenVPN translates its "TLS-...-WITH-..." names and hands every other name to OpenSSL, and
// both compare case-sensitively. A list with no suite OpenSSL knows stops OpenVPN ("no cipher
// match"); these are the suites "--show-tls" lists here, each in both spellings.
const Family kTlsSuites[] = {
    {In, {"TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384",
          "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384",
          "TLS-DHE-RSA-WITH-AES-256-GCM-SHA384", "DHE-RSA-AES256-GCM-SHA384",
          "TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305",
          "TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256", "ECDHE-RSA-CHACHA20-POLY1305",
          "TLS-DHE-RSA-WITH-CHACHA20-POLY1305-SHA256", "DHE-RSA-CHACHA20-POLY1305",
          "TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256",
          "TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256",
          "TLS-DHE-RSA-WITH-AES-128-GCM-SHA256", "DHE-RSA-AES128-GCM-SHA256"},
     "ephemeral keys (forward secrecy) and an AEAD"},
    {In, {"TLS-ECDHE-ECDSA-WITH-AES-256-CBC-SHA384", "ECDHE-ECDSA-AES256-SHA384",
          "TLS-ECDHE-RSA-WITH-AES-256-CBC-SHA384", "ECDHE-RSA-AES256-SHA384",
          "TLS-DHE-RSA-WITH-AES-256-CBC-SHA256", "DHE-RSA-AES256-SHA256",
          "TLS-ECDHE-ECDSA-WITH-AES-128-CBC-SHA256", "ECDHE-ECDSA-AES128-SHA256",
          "TLS-ECDHE-RSA-WITH-AES-128-CBC-SHA256", "ECDHE-RSA-AES128-SHA256",
          "TLS-DHE-RSA-WITH-AES-128-CBC-SHA256", "DHE-RSA-AES128-SHA256",
          "TLS-ECDHE-ECDSA-WITH-AES-256-CBC-SHA", "ECDHE-ECDSA-AES256-SHA",
          "TLS-ECDHE-RSA-WITH-AES-256-CBC-SHA", "ECDHE-RSA-AES256-SHA",
          "TLS-DHE-RSA-WITH-AES-256-CBC-SHA", "DHE-RSA-AES256-SHA",
          "TLS-ECDHE-ECDSA-WITH-AES-128-CBC-SHA", "ECDHE-ECDSA-AES128-SHA",
          "TLS-ECDHE-RSA-WITH-AES-128-CBC-SHA", "ECDHE-RSA-AES128-SHA",
          "TLS-DHE-RSA-WITH-AES-128-CBC-SHA", "DHE-RSA-AES128-SHA"},
     "ephemeral keys and AES-CBC with an SHA-2 or SHA-1 HMAC (which holds as above)"},
};
// OpenSSL's own default list, which holds none of the families below (at OpenSSL's security
// level, which no list may lower); it counts only first, as OpenSSL reads it only there. It
// does hold the six static-RSA suites ("TLS-RSA-WITH-AES-...", OpenSSL's "kRSA"), whose key
// exchange has no forward secrecy and which OpenVPN's own list leaves out: "openvpn
// --show-tls" lists six suites more with "--tls-cipher DEFAULT" than without, and the same
// with "DEFAULT:!kRSA". So "DEFAULT" is taken only with "!kRSA" in the list.
constexpr char kDefaultSuites[] = "DEFAULT";
constexpr char kWithoutStaticRsa[] = "!kRSA";
// What "!" may take out: weak families, and families none of the suites above belong to, so
// that taking them out never leaves a list without a suite ("!SHA1" could). OpenVPN's own
// list, "DEFAULT:!EXP:!LOW:!MEDIUM:!kDH:!kECDH:!DSS:!PSK:!SRP:!kRSA", passes: kDH and kECDH
// are the static Diffie-Hellman key exchanges, never the ephemeral ones (DHE, ECDHE) above.
const Family kTlsTakenOut[] = {
    {In, {"aNULL", "eNULL", "NULL", "ADH", "AECDH", "EXPORT", "EXP", "LOW", "MEDIUM", "MD5", "RC4", "DES", "3DES",
          "SEED", "IDEA", "RC2", "PSK", "kPSK", "aPSK", "SRP", "kRSA", "kDH", "kECDH", "DSS", "aDSS", "CAMELLIA",
          "ARIA"},
     "weak or unused families, disjoint from the suites above"},
};
// Why a name of a list is refused: the first family whose mark it holds, in any letter case.
const Family kTlsRefused[] = {
    {Out, {"@"}, "an \"@\" command: @SECLEVEL lowers OpenSSL's security level, which keeps weak suites out"},
    {Out, {"NULL", "ADH", "AECDH", "ANON"}, "NULL and anonymous suites: no encryption, or no server authentication"},
    {Out, {"EXP"}, "export suites: keys of 40 to 56 bits"},
    {Out, {"MD5"}, "MD5 suites: a broken digest"},
    {Out, {"RC4"}, "RC4 suites: a broken stream cipher"},
    {Out, {"DES"}, "DES and triple DES suites: 64-bit block ciphers"},
};
constexpr char kUnknownSuite[] = "not a TLS 1.2 suite of the allowlist";
constexpr char kNoSuite[] = "names no suite";
constexpr char kTakenOutOther[] = "\"!\" may take out only a weak family (such as \"!aNULL\")";
// "+" moves suites to the end and "-" takes them out until a later name brings them back: the
// list means only what its names mean alone when every name adds or takes out for good.
constexpr char kMovedOrTakenOutForNow[] = "\"+\" and \"-\" are not taken; \"!\" takes out a weak family";
constexpr char kDefaultNotFirst[] = "\"DEFAULT\" counts only first";
constexpr char kDefaultWithStaticRsa[] =
    "the default list without \"!kRSA\" offers the static-RSA suites, which have no forward secrecy";

bool same(const std::string& a, const char* b, bool anyCase) { return anyCase ? qvCOR::iequals(a, b) : a == b; }

// The family that names the value, or null.
template <size_t N>
const Family* familyOf(const Family (&table)[N], const std::string& value, bool anyCase) {
    for (const Family& family : table) {
        for (const char* name : family.names) {
            if (same(value, name, anyCase)) return &family;
        }
    }
    return nullptr;
}

// Empty when the table takes the value; else the refusal of its family, or `unknown`.
template <size_t N>
std::string refusalIn(const Family (&table)[N], const std::string& value, bool anyCase, const char* unknown) {
    const Family* family = familyOf(table, value, anyCase);
    if (family == nullptr) return unknown;
    return family->take == In ? "" : family->why;
}

bool holds(const std::string& text, const char* mark) {
    std::string upper = text, upperMark = mark;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (char& c : upperMark) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper.find(upperMark) != std::string::npos;
}

// Why one name of a tls-cipher list (at `index`) is refused, or empty; *suite tells whether it
// adds suites.
std::string tlsListNameRefusal(const std::string& name, size_t index, bool* suite) {
    *suite = false;
    if (name == kDefaultSuites) {
        *suite = index == 0;
        return *suite ? "" : kDefaultNotFirst;
    }
    if (familyOf(kTlsSuites, name, false) != nullptr) {
        *suite = true;
        return "";
    }
    if (!name.empty() && name[0] == '!' && familyOf(kTlsTakenOut, name.substr(1), false) != nullptr) return "";
    if (!name.empty() && (name[0] == '+' || name[0] == '-')) return kMovedOrTakenOutForNow;
    for (const Family& family : kTlsRefused) {
        for (const char* mark : family.names) {
            if (holds(name, mark)) return family.why;
        }
    }
    return !name.empty() && name[0] == '!' ? kTakenOutOther : kUnknownSuite;
}

std::string tlsCipherRefusal(const std::string& list) {
    bool anySuite = false, withDefault = false, withoutStaticRsa = false;
    std::string::size_type start = 0;
    for (size_t index = 0;; ++index) {
        const auto end = list.find(':', start);
        const std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool suite = false;
        const std::string why = tlsListNameRefusal(name, index, &suite);
        if (!why.empty()) return why;
        anySuite = anySuite || suite;
        withDefault = withDefault || name == kDefaultSuites;
        withoutStaticRsa = withoutStaticRsa || name == kWithoutStaticRsa;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (withDefault && !withoutStaticRsa) return kDefaultWithStaticRsa;
    return anySuite ? "" : kNoSuite;
}

}  // namespace

std::string cipherValueRefusal(const std::string& directive, const std::string& value) {
    // Written as "<directive> <value>", one line, which OpenVPN must be able to read.
    if (directive.size() + 1 + value.size() > kMaxCipherLineLength) return tooLongLineRefusal();
    if (directive == "cipher") return refusalIn(kCiphers, value, true, kUnknownCipher);
    if (directive == "auth") return refusalIn(kDigests, value, true, kUnknownDigest);
    if (directive == "tls-version-min") return refusalIn(kTlsVersions, value, false, kUnknownTlsVersion);
    if (directive == "tls-auth") return refusalIn(kTlsAuth, value, false, kOtherTlsAuth);
    if (directive == "tls-cipher") return tlsCipherRefusal(value);
    return "not a directive of the cipher settings";
}

}  // namespace qvOVPN
