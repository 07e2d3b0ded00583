// Stream encryption: lengths, round trips, failures, and agreement with the openssl tool.
#include "qvIOStreamCipher.h"
#include "qvIOTestTypes.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>

using namespace qvIOTest;

namespace {
// The passphrase shared by the tests that do not vary it.
const std::string kPassphrase = "correct horse battery staple";

// Lowercase hex, two digits per byte, high nibble first. It compares key bytes and spells the key
// and IV for the openssl command line.
std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

void registerText(qvIO::MessageRegistry& registry) { registry.registerType<Text>("t.text"); }
}  // namespace

// The cipher length is always a whole number of 16-byte blocks, and a plain length that is already
// a multiple of 16 gains a full block: 0→16, 15→16, 16→32, 17→32.
TEST(StreamCipher, LengthsArePaddedToWholeBlocks) {
    for (auto [plain, cipher] : {std::pair<std::size_t, std::size_t>{0, 16}, {15, 16}, {16, 32}, {17, 32}}) {
        auto encrypted = qvIO::encrypt(kPassphrase, std::string(plain, 'a'));
        ASSERT_TRUE(encrypted);
        EXPECT_EQ(cipher, encrypted->size()) << plain;
        auto decrypted = qvIO::decrypt(kPassphrase, *encrypted);
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(std::string(plain, 'a'), *decrypted);
    }
}

TEST(StreamCipher, DeterministicAndPassphraseBound) {
    const std::string plain = "msg x\n{\n}\n";
    // Equal inputs give equal output, so no random salt or IV enters the encryption.
    EXPECT_EQ(qvIO::encrypt(kPassphrase, plain), qvIO::encrypt(kPassphrase, plain));
    EXPECT_NE(qvIO::encrypt(kPassphrase, plain), qvIO::encrypt(kPassphrase + "!", plain));
    const auto cipher = *qvIO::encrypt(kPassphrase, plain);
    EXPECT_FALSE(qvIO::decrypt("wrong passphrase", cipher));
    std::string damaged = cipher;
    // Changing the last cipher byte changes the last decrypted block, and decryption then fails.
    damaged.back() ^= 0x5a;
    EXPECT_FALSE(qvIO::decrypt(kPassphrase, damaged));
    // Fifteen bytes is less than one block.
    EXPECT_FALSE(qvIO::decrypt(kPassphrase, cipher.substr(0, 15)));
    EXPECT_FALSE(qvIO::decrypt(kPassphrase, ""));
}

TEST(StreamCipher, OnlyAsManyReshapedBytesAsThePassphraseHas) {
    // "ab" and "ba" have the same length and byte sum: only "<sum+17>"'s first two digits
    // enter the derivation, so the keys agree. A byte above 127 counts as negative.
    unsigned char k1[32], k2[32], iv1[16], iv2[16];
    ASSERT_TRUE(qvIO::deriveKeyAndIV("ab", true, k1, iv1));
    ASSERT_TRUE(qvIO::deriveKeyAndIV("ba", true, k2, iv2));
    EXPECT_EQ(hex(k1, 32), hex(k2, 32));
    // "ac" moves the sum by one, but 195 + 17 and 196 + 17 share their first two digits.
    ASSERT_TRUE(qvIO::deriveKeyAndIV("ac", true, k2, iv2));
    EXPECT_EQ(hex(k1, 32), hex(k2, 32));
    // "ak" sums to 204, and 204 + 17 = 221 starts with "22" instead of "21", so the key changes.
    ASSERT_TRUE(qvIO::deriveKeyAndIV("ak", true, k2, iv2));
    EXPECT_NE(hex(k1, 32), hex(k2, 32));
    // An empty passphrase derives nothing.
    EXPECT_FALSE(qvIO::deriveKeyAndIV("", true, k1, iv1));
    EXPECT_FALSE(qvIO::deriveKeyAndIV(std::string(250, 'p'), true, k1, iv1));  // does not fit 256
    // With the second argument false the same long passphrase derives a key, so that argument
    // decides whether the length limit applies.
    EXPECT_TRUE(qvIO::deriveKeyAndIV(std::string(250, 'p'), false, k1, iv1));
}

// Recomputes the key and IV independently with EVP_BytesToKey. It then checks that the openssl
// command line, given that key and IV, produces the same cipher bytes as encrypt.
TEST(StreamCipher, AgreesWithTheOpensslTool) {
    qvTEST::TempFolder temp;
    const std::string plain = "msg com.quenvar.account.subscriber_id\n{\n\"\" 1\n}\n";
    const auto plainFile = temp.write("plain.txt", plain);
    const auto cipherFile = temp.path() / "cipher.bin";
    // A passphrase with a byte above 127: its signed sum is what the derivation uses.
    const std::string passphrase = "p\xE4ss-phrase";
    unsigned char key[32], iv[16];
    ASSERT_TRUE(qvIO::deriveKeyAndIV(passphrase, true, key, iv));
    // Pin the derivation: EVP_BytesToKey (SHA-1, 5 rounds, no salt) over the first
    // strlen(passphrase) bytes of "<sum + 17><passphrase><sum + 41>", bytes summed signed.
    int sum = 0;
    // Casting to signed char makes bytes above 127 count negative, whatever the signedness of
    // plain char.
    for (char c : passphrase) sum += static_cast<signed char>(c);
    EXPECT_EQ(1258 - 256, sum);  // 0xE4 counts as 228 - 256
    // Only the first passphrase.size() bytes are used. Here the sum is 1002 and the passphrase is
    // 11 bytes, so the input is "1019" followed by the passphrase's first 7 bytes, and the sum +
    // 41 part never enters.
    const std::string reshaped = std::to_string(sum + 17) + passphrase + std::to_string(sum + 41);
    unsigned char expectedKey[32], expectedIv[16];
    // With SHA-1, no salt and 5 rounds, BytesToKey returns the key length, 32 bytes for
    // AES-256-CBC, and also fills the 16-byte IV.
    ASSERT_EQ(32, EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), nullptr,
                                 reinterpret_cast<const unsigned char*>(reshaped.data()),
                                 static_cast<int>(passphrase.size()), 5, expectedKey, expectedIv));
    EXPECT_EQ(hex(expectedKey, 32), hex(key, 32));
    EXPECT_EQ(hex(expectedIv, 16), hex(iv, 16));
    // -K and -iv hand openssl the raw key and IV, so it derives nothing itself. Its default
    // padding applies, and stderr is discarded.
    const std::string command = "openssl enc -aes-256-cbc -K " + hex(key, 32) + " -iv " + hex(iv, 16) + " -in " +
                                plainFile.string() + " -out " + cipherFile.string() + " 2>/dev/null";
    // A non-zero exit status, for instance when the tool is absent, fails here.
    ASSERT_EQ(0, std::system(command.c_str())) << "the openssl tool is needed";
    EXPECT_EQ(qvTEST::TempFolder::read(cipherFile), *qvIO::encrypt(passphrase, plain));
}

TEST(StreamCipher, EncryptedDocumentRoundTrip) {
    Text t("secret token");
    TestWriter writer(registerText);
    writer.add(t);
    std::stringstream stream;
    ASSERT_TRUE(qvIO::write(stream, writer, kPassphrase));
    // Neither the secret text nor a partial block shows in the written output.
    EXPECT_EQ(std::string::npos, stream.str().find("secret"));
    EXPECT_EQ(0u, stream.str().size() % 16);

    TestReader reader(registerText);
    ASSERT_TRUE(qvIO::read(stream, reader, kPassphrase));
    EXPECT_EQ("secret token", reader.objects.at(0).as<Text>()->value);

    qvTEST::LogCapture log;
    // The first read consumed the stream, so its state is cleared and it is rewound before reading
    // again.
    stream.clear();
    stream.seekg(0);
    TestReader wrong(registerText);
    EXPECT_FALSE(qvIO::read(stream, wrong, "not the passphrase"));
    EXPECT_TRUE(wrong.objects.empty());
    // The failure is logged as a warning that names neither the wrong passphrase nor the right
    // one.
    EXPECT_TRUE(log.contains("WARN", "ipc", "does not decrypt"));
    EXPECT_FALSE(log.anyMessageContains("not the passphrase"));
    EXPECT_FALSE(log.anyMessageContains(kPassphrase));
}

TEST(StreamCipher, EmptyEncryptedInputFails) {
    std::stringstream empty;
    TestReader reader(registerText);
    // An empty encrypted input fails, just as decrypting an empty string does above.
    EXPECT_FALSE(qvIO::read(empty, reader, kPassphrase));
}

TEST(StreamCipher, EmptyPassphraseMeansPlainText) {
    Text t("plain");
    TestWriter writer(registerText);
    writer.add(t);
    std::stringstream stream;
    ASSERT_TRUE(qvIO::write(stream, writer, ""));
    // With an empty passphrase the output is exactly the plain document, byte for byte.
    EXPECT_EQ("msg t.text\n{\n\"\" 1\nsub\n{\nsub\n{\n\"\" plain\n}\n}\n}\n", stream.str());
    TestReader reader(registerText);
    EXPECT_TRUE(qvIO::read(stream, reader, ""));
}
