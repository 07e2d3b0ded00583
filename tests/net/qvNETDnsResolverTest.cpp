// The resolver: the trust-anchor seed, the validating lookup over a stand-in libunbound (the
// table of answers it must accept or refuse), its log lines, the plain lookup, and the real
// libunbound inside this program's private network (it reaches no resolver there).
#include <gtest/gtest.h>
#include <unbound.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "qvAIAppInfo.h"
#include "qvNETDnsResolver.h"
#include "qvNETDnsTrustAnchor.h"
#include "qvTESTEnvironment.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

// Decodes standard base64 by pushing each character's 6 bits onto an accumulator and emitting a
// byte whenever 8 or more bits are pending. Decoding stops at the first '=', so padding adds
// nothing, and any character outside the alphabet makes the whole result empty. Example: "AQAB"
// gives values 0, 16, 0, 1. After the second character 12 bits are pending, count drops to 4 and
// 16 >> 4 emits byte 1. Bytes 0 and 1 follow, giving {1, 0, 1}.
std::vector<uint8_t> base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const auto value = alphabet.find(c);
        if (value == std::string::npos) return {};
        // Bits shifted out of the 32-bit accumulator belong to bytes already emitted, and the 0xFF
        // mask keeps only the pending ones, so long inputs need no reset.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

// RFC 4034 appendix B over the DNSKEY RDATA: flags (2 bytes), protocol, algorithm, key.
unsigned keyTag(unsigned flags, unsigned protocol, unsigned algorithm, const std::vector<uint8_t>& key) {
    // The four fixed RDATA bytes come first and the key bytes after them. For flags 257, protocol
    // 3 and algorithm 8 they add 0x0100 + 0x01 + 0x0300 + 0x08 = 0x0409 before any key byte.
    std::vector<uint8_t> rdata = {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags & 0xFF),
                                  static_cast<uint8_t>(protocol), static_cast<uint8_t>(algorithm)};
    rdata.insert(rdata.end(), key.begin(), key.end());
    uint32_t sum = 0;
    // Bytes at even offsets count as the high half of a 16-bit word, and bytes at odd offsets as
    // the low half.
    for (size_t i = 0; i < rdata.size(); ++i) sum += (i & 1) ? rdata[i] : static_cast<uint32_t>(rdata[i]) << 8;
    // Folds the carry above 16 bits back in once, then keeps the low 16 bits as the tag.
    sum += (sum >> 16) & 0xFFFF;
    return sum & 0xFFFF;
}

// Plays libunbound: one scripted answer per resolve, and a record of the calls.
class FakeUnbound : public qvNET::Unbound {
public:
    // The defaults describe a successful, secure answer with data and no entries, so `{}` in a
    // test means exactly that.
    struct Answer {
        int rc = 0;
        bool result = true;  // ub_resolve fills a result
        int havedata = 1;
        int secure = 1;
        std::vector<std::string> entries;  // raw rdata, any length
    };
    // Answers are consumed in order, one per resolve; a resolve beyond the end makes `at` throw
    // std::out_of_range.
    std::vector<Answer> answers;
    int anchorResult = 0;
    // Each overridden call is recorded as a short string, and the tests compare the whole record
    // against an exact expected sequence.
    std::vector<std::string> calls;
    // Keeps the last path passed to addTrustAnchorFile, so tests can check where the resolver put
    // the anchor file.
    std::string anchorPath;

    ub_ctx* createContext() override {
        calls.push_back("create");
        // The context handle is the address of a private int; the fake's own methods ignore it.
        return reinterpret_cast<ub_ctx*>(&context_);
    }
    int addTrustAnchorFile(ub_ctx*, const std::string& path) override {
        calls.push_back("anchor");
        anchorPath = path;
        // A nonzero anchorResult makes adding the anchor fail, and the resolver then reports that
        // value as err in its log line.
        return anchorResult;
    }
    int setOption(ub_ctx*, const std::string& option, const std::string& value) override {
        // Option and value are joined with no separator, which is how the expected "option
        // do-ip6:no" entry arises.
        calls.push_back("option " + option + value);
        return 0;
    }
    int resolve(ub_ctx*, const std::string& name, int type, int rrClass, ub_result** result) override {
        std::ostringstream call;
        call << "resolve " << name << " " << type << " " << rrClass;
        calls.push_back(call.str());
        const Answer answer = answers.at(resolved_++);
        *result = nullptr;
        if (answer.result) {
            // Entries are copied into storage_ so the char pointers in data_ stay valid until the
            // next resolve. data_ and lengths_ end with a null pointer and a zero length, like the
            // null-terminated data array of ub_result.
            storage_ = answer.entries;
            data_.clear();
            lengths_.clear();
            for (auto& entry : storage_) {
                data_.push_back(&entry[0]);
                lengths_.push_back(static_cast<int>(entry.size()));
            }
            data_.push_back(nullptr);
            lengths_.push_back(0);
            // The result is reset before its fields are set, so flags from an earlier answer never
            // carry into the next one.
            result_ = ub_result{};
            result_.data = data_.data();
            result_.len = lengths_.data();
            result_.havedata = answer.havedata;
            result_.secure = answer.secure;
            *result = &result_;
        }
        // rc is returned whether or not a result was filled, which lets a case pair an error code
        // with a result that must still be freed.
        return answer.rc;
    }
    void freeResult(ub_result* result) override {
        // Checks that the resolver frees exactly the result it was handed.
        EXPECT_EQ(result, &result_);
        calls.push_back("free");
    }
    void deleteContext(ub_ctx*) override { calls.push_back("delete"); }

private:
    int context_ = 0;
    size_t resolved_ = 0;
    std::vector<std::string> storage_;
    std::vector<char*> data_;
    std::vector<int> lengths_;
    ub_result result_{};
};

// Builds a raw byte string from integer values, used for address rdata such as {192, 0, 2, 10}.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

class DnsResolverTest : public qvTEST::TempFolderTest {
protected:
    // setInstance is given the object's address, so the AppInfo is function-static and outlives
    // every test in the suite.
    static void SetUpTestSuite() {
        static qvAI::AppInfo info("qvtest", "QuenvarVPNTest", "1.0", std::make_shared<qvTEST::FakeSystemFacts>());
        qvAI::AppInfo::setInstance(&info);
    }
    void SetUp() override {
        // Points the application cache at this test's temporary folder, which is where anchorFile
        // expects the validating resolver's trust-anchor file.
        qvAI::AppInfo::instance()->setPath(qvAI::kApplicationCachePath, temp.path());
        ::unsetenv("QV_TESTING");
    }
    // QV_TESTING is unset again after each test, because one test sets it and it would otherwise
    // leak into later tests in the same process.
    void TearDown() override { ::unsetenv("QV_TESTING"); }

    boost::filesystem::path anchorFile() const { return temp.path() / "trust-anchor-file"; }

    // Runs one validating lookup of api.example.test against a fresh FakeUnbound scripted with a
    // single answer, and returns the addresses found. Passing used hands back the fake, so the
    // caller can inspect its call record after the resolver is gone.
    std::set<std::string> validate(const FakeUnbound::Answer& answer, std::shared_ptr<FakeUnbound>* used = nullptr) {
        auto unbound = std::make_shared<FakeUnbound>();
        unbound->answers = {answer};
        qvNET::DnsResolver resolver("api.example.test", true, unbound);
        resolver.resolve();
        if (used != nullptr) *used = unbound;
        return resolver.addresses();
    }
};

// Each key tag is recomputed from the decoded key with keyTag. The id printed in each line is
// therefore checked against the key itself, not only against the listed numbers.
TEST(DnsTrustAnchorTest, SeedHoldsTheTwoRootKeysWithTheirKeyTags) {
    const std::string text = qvNET::rootTrustAnchorText();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);

    const std::string prefix = ".    172800    IN    DNSKEY    257 3 8 ";
    const std::string suffix =
        " (ksk), size = 2048b} ;;state=2 [  VALID  ] ;;count=0 ;;lastchange=1505129764 ;;Mon Sep 11 13:36:04 2017";
    const unsigned expectedTags[] = {20326, 19036};
    for (size_t i = 0; i < 2; ++i) {
        const std::string& line = lines[i];
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        const auto keyEnd = line.find(" ;{id = ");
        ASSERT_NE(keyEnd, std::string::npos);
        // The key runs from the end of the fixed prefix up to the " ;{id = " marker.
        const std::string key = line.substr(prefix.size(), keyEnd - prefix.size());
        EXPECT_EQ(key.size(), 348u);
        const std::vector<uint8_t> decoded = base64Decode(key);
        ASSERT_EQ(decoded.size(), 260u);  // exponent length 3, exponent 65537, 256-byte modulus
        EXPECT_EQ(decoded[0], 3);
        EXPECT_EQ(keyTag(257, 3, 8, decoded), expectedTags[i]);
        EXPECT_EQ(line.substr(keyEnd), " ;{id = " + std::to_string(expectedTags[i]) + suffix);
    }
}

// The first lookup finds no file and writes the seed. A second lookup, with a file of different
// content already present, must leave that file unchanged.
TEST_F(DnsResolverTest, FirstValidatingLookupWritesTheSeedAndLeavesAnExistingFileAlone) {
    std::shared_ptr<FakeUnbound> unbound;
    validate({}, &unbound);
    EXPECT_EQ(qvTEST::TempFolder::read(anchorFile()), qvNET::rootTrustAnchorText());
    EXPECT_EQ(unbound->anchorPath, anchorFile().string());

    temp.write("trust-anchor-file", "; kept by libunbound\n");
    validate({});
    EXPECT_EQ(qvTEST::TempFolder::read(anchorFile()), "; kept by libunbound\n");
}

// One row of the answer table: the scripted answer, the addresses the resolver must end with, and
// whether freeResult must be called.
struct ValidationCase {
    const char* name;
    FakeUnbound::Answer answer;
    std::set<std::string> addresses;
    bool freed;
};

class DnsResolverAnswerTest : public DnsResolverTest, public ::testing::WithParamInterface<ValidationCase> {};

// Every row expects the same fixed call order, with type 1 and class 1 (the DNS A record type in
// class IN). free appears only when the fake filled a result, and delete always ends the sequence.
TEST_P(DnsResolverAnswerTest, OnlySecureAnswersWithDataCount) {
    const ValidationCase& c = GetParam();
    std::shared_ptr<FakeUnbound> unbound;
    EXPECT_EQ(validate(c.answer, &unbound), c.addresses);
    std::vector<std::string> expected = {"create", "anchor", "option do-ip6:no", "resolve api.example.test 1 1"};
    if (c.freed) expected.push_back("free");
    expected.push_back("delete");
    EXPECT_EQ(unbound->calls, expected);
}

const std::string kAddressA = bytes({192, 0, 2, 10});
const std::string kAddressB = bytes({198, 51, 100, 7});

// Addresses count only when rc is 0, havedata is set and secure is set. A filled result is freed
// even when rc reports an error. Only 4-byte entries become addresses, so the 3-byte and 16-byte
// entries in the last row are dropped.
INSTANTIATE_TEST_SUITE_P(
    Answers, DnsResolverAnswerTest,
    ::testing::Values(
        ValidationCase{"SecureWithData", {0, true, 1, 1, {kAddressA, kAddressB}}, {"192.0.2.10", "198.51.100.7"}, true},
        ValidationCase{"SecureWithoutData", {0, true, 0, 1, {}}, {}, true},
        ValidationCase{"InsecureWithData", {0, true, 1, 0, {kAddressA}}, {}, true},
        ValidationCase{"ResolveError", {UB_SERVFAIL, false, 0, 0, {}}, {}, false},
        ValidationCase{"ErrorWithResult", {UB_NOMEM, true, 1, 1, {kAddressA}}, {}, true},
        ValidationCase{"EntriesOfOtherLengthsSkipped",
                       {0, true, 1, 1, {bytes({1, 2, 3}), kAddressA, std::string(16, '\x20')}},
                       {"192.0.2.10"},
                       true}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

// With QV_TESTING unset, a clean lookup logs nothing under "net". A resolve error logs a single
// INFO line that carries the return code.
TEST_F(DnsResolverTest, WithoutTestingOnlyTheResolveErrorIsLogged) {
    qvTEST::LogCapture log;
    validate({0, true, 0, 0, {}});
    EXPECT_TRUE(log.messages("net").empty());

    validate({UB_SERVFAIL, false, 0, 0, {}});
    EXPECT_EQ(log.messages("net"), std::vector<std::string>{"DNSSEC resolver return error " +
                                                             std::to_string(UB_SERVFAIL)});
    EXPECT_TRUE(log.contains("INFO", "net", "DNSSEC resolver return error"));
}

TEST_F(DnsResolverTest, WithTestingEveryStepIsLogged) {
    ::setenv("QV_TESTING", "", 1);
    qvTEST::LogCapture log;
    validate({0, true, 1, 1, {kAddressA}});
    const std::vector<std::string> accepted = {
        "creating unbound context", "checking for unbound anchor file", "creating unbound anchor file",
        "adding unbound anchor file", "disabling unbound ipv6 support",
        "resolving domain api.example.test with unbound", "releasing unbound results", "deleting unbound context"};
    EXPECT_EQ(log.messages("net", "DEBUG"), accepted);

    // The anchor file already exists from the first lookup, so the second trace has no "creating
    // unbound anchor file" step.
    log.clear();
    auto unbound = std::make_shared<FakeUnbound>();
    // Adding the anchor fails here, yet the lookup goes on and only logs the path and the code.
    unbound->anchorResult = 1;
    // secure is 0, so the answer is refused, which adds the lines about invalid and insecure
    // results.
    unbound->answers = {{0, true, 1, 0, {kAddressA}}};
    qvNET::DnsResolver("api.example.test", true, unbound).resolve();
    const std::vector<std::string> refused = {
        "creating unbound context", "checking for unbound anchor file", "adding unbound anchor file",
        "libunbound could not set auto-trust-anchor-file (file: " + anchorFile().string() +
            ", err: 1). queries may not return secure results.",
        "disabling unbound ipv6 support", "resolving domain api.example.test with unbound",
        "unbound returned invalid results", "resolved domain api.example.test was not secure",
        "deleting unbound context"};
    EXPECT_EQ(log.messages("net", "DEBUG"), refused);
}

TEST_F(DnsResolverTest, ResolvingTwiceAddsToTheSet) {
    auto unbound = std::make_shared<FakeUnbound>();
    unbound->answers = {{0, true, 1, 1, {kAddressA}}, {0, true, 1, 1, {kAddressA, kAddressB}}};
    qvNET::DnsResolver resolver("api.example.test", true, unbound);
    resolver.resolve();
    EXPECT_EQ(resolver.addressCount(), 1u);
    resolver.resolve();
    EXPECT_EQ(resolver.addresses(), (std::set<std::string>{"192.0.2.10", "198.51.100.7"}));
}

TEST_F(DnsResolverTest, PlainLookupResolvesLocalhost) {
    // Validation is off and no Unbound object is passed. The check relies on the host mapping
    // localhost to 127.0.0.1.
    qvNET::DnsResolver resolver("localhost", false);
    resolver.resolve();
    EXPECT_EQ(resolver.addresses().count("127.0.0.1"), 1u);
}

// Inside the private network no name server is reachable: both lookups of a name that only
// DNS could answer come back empty, and the real libunbound still gets the seeded anchor.
TEST_F(DnsResolverTest, RealLookupsWithoutAnyNameServerFindNothing) {
    QV_REQUIRE_PRIVATE_NETWORK();
    qvNET::DnsResolver plain("does-not-exist.example.test", false);
    plain.resolve();
    EXPECT_EQ(plain.addressCount(), 0u);

    qvNET::DnsResolver validating("example.com", true);
    validating.resolve();
    EXPECT_EQ(validating.addressCount(), 0u);
    // Even though the validating lookup finds nothing, the seed is still written to the cache
    // folder.
    EXPECT_EQ(qvTEST::TempFolder::read(anchorFile()), qvNET::rootTrustAnchorText());
}

}  // namespace
