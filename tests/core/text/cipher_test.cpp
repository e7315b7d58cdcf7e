#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "core/text/BlowfishConstants.h"
#include "core/text/Cipher.h"
#include "support/TempDir.h"

using namespace cvp;

namespace {

const std::string kReference = (std::filesystem::path(CVP_TEST_SOURCE_DIR) / "cipher_reference.py").string();

std::string Hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

std::string Reference(const std::string& args) {
    int status = -1;
    std::string out = test::RunCommand(std::string(test::SystemPython()) + " " + kReference + " " + args, &status);
    EXPECT_EQ(status, 0) << "reference failed: " << args;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

const CipherBlock kIV = {0, 1, 2, 3, 4, 5, 6, 7};

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64EncodeForTest(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<std::uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= static_cast<std::uint8_t>(in[i + 2]);
        out += kB64[v >> 18 & 63];
        out += kB64[v >> 12 & 63];
        out += i + 1 < in.size() ? kB64[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? kB64[v & 63] : '=';
    }
    return out;
}

std::string Base64DecodeForTest(const std::string& in) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        const char* p = std::strchr(kB64, c);
        if (c == '=' || !p) break;
        acc = acc << 6 | static_cast<std::uint32_t>(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>(acc >> bits & 0xFF));
        }
    }
    return out;
}

}  // namespace

TEST(Cipher, InitialConstantsAreTheDigitsOfPi) {
    // The reference derives them from pi and proves them on textbook
    // Blowfish vectors before printing.
    std::istringstream words(Reference("constants"));
    std::string w;
    std::size_t i = 0;
    for (; std::getline(words, w); ++i) {
        std::uint32_t expected = static_cast<std::uint32_t>(std::stoul(w, nullptr, 16));
        std::uint32_t actual = i < 18 ? detail::kBlowfishInitP[i] : detail::kBlowfishInitS[(i - 18) / 256][(i - 18) % 256];
        ASSERT_EQ(actual, expected) << "word " << i;
    }
    EXPECT_EQ(i, 18u + 1024u);
}

TEST(Cipher, FixedVector) {
    // Computed with tests/core/cipher_reference.py (an independent
    // implementation of the rounds, key schedule, chaining and Base64):
    //   cipher_reference.py encipher k7qv2m9xw4hz8c1r 0001020304050607 <hex of "secret password!">
    CipherKey key = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
    EXPECT_EQ(EncipherText(key, "secret password!", kIV), "R5CCyG3JnLVzZGFxYXEmd1WGks1nz9jkEhcSBg4DQlY=");
    EXPECT_EQ(DecipherText(key, "R5CCyG3JnLVzZGFxYXEmd1WGks1nz9jkEhcSBg4DQlY="), "secret password!");
}

TEST(Cipher, MatchesIndependentReference) {
    std::mt19937 rng(42);
    const std::string texts[] = {"", "a", "root", "1234567", "12345678", "123456789", "Yes", "No",
                                 std::string("\0\xff\x80 bytes", 9), std::string(40, 'x')};
    // Ours enciphered with chosen initial blocks; the reference enciphers the
    // same and deciphers ours.
    std::string requests;
    std::vector<std::string> expected;
    for (auto passphrase : {kDefaultLoginPassphrase, kDefaultPasswordPassphrase}) {
        CipherKey key = CipherKeyFromPassphrase(passphrase);
        for (const auto& t : texts) {
            CipherBlock iv;
            for (auto& b : iv)
                b = static_cast<std::uint8_t>(rng());
            std::string ours = EncipherText(key, t, iv);
            requests += "encipher " + std::string(passphrase) + " " + Hex({reinterpret_cast<const char*>(iv.data()), 8}) + " " +
                        Hex(t) + " \n";
            expected.push_back(ours);
            requests += "decipher " + std::string(passphrase) + " " + ours + "\n";
            expected.push_back(Hex(t));
            EXPECT_EQ(DecipherText(key, EncipherText(key, t)), t);
            // Output length: initial block, one per full group, final block.
            EXPECT_EQ(ours.size(), ((16 + t.size() / 8 * 8) + 2) / 3 * 4);
        }
    }
    test::TempDir dir;
    test::WriteFile(dir / "requests.txt", requests);
    std::istringstream answers(Reference("batch < " + (dir / "requests.txt").string()));
    std::string line;
    for (const auto& e : expected) {
        ASSERT_TRUE(std::getline(answers, line));
        EXPECT_EQ(line, e);
    }
}

TEST(Cipher, RoundTripAndRandomInitialBlock) {
    CipherKey key = CipherKeyFromPassphrase(kDefaultPasswordPassphrase);
    std::string a = EncipherText(key, "hunter2"), b = EncipherText(key, "hunter2");
    EXPECT_NE(a, b);
    EXPECT_EQ(DecipherText(key, a), "hunter2");
    EXPECT_EQ(DecipherText(key, b), "hunter2");
    EXPECT_EQ(DecipherText(key, EncipherText(key, "")), "");
    EXPECT_EQ(EncipherText(key, "").size(), 24u);  // 16 bytes as Base64
    // The other key does not give the text back.
    EXPECT_NE(DecipherText(CipherKeyFromPassphrase(kDefaultLoginPassphrase), a), "hunter2");
}

TEST(Cipher, PlainValuesComeBackUnchanged) {
    CipherKey key = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
    std::string valid = EncipherText(key, "abc", kIV);
    const std::string plain[] = {
        "root",
        "",
        "not base64!",
        "QUJDREVGR0g=",              // valid Base64 but only 8 bytes
        valid.substr(0, valid.size() - 4),  // truncated
        valid + "A",                 // bad length
        "A===" + valid.substr(4),    // padding in the middle
        std::string("\x7f") + valid.substr(1),
    };
    for (const auto& p : plain)
        EXPECT_EQ(DecipherText(key, p), p) << p;
    // A final block whose count byte is above 7 is not cipher text: flip
    // bit 3 of byte 7 of the chaining block before the final one.
    std::string bytes = Base64DecodeForTest(valid);
    ASSERT_EQ(bytes.size(), 16u);
    bytes[7] = static_cast<char>(bytes[7] ^ 0x08);
    std::string forged = Base64EncodeForTest(bytes);
    EXPECT_EQ(DecipherText(key, forged), forged);
    bytes[7] = static_cast<char>(bytes[7] ^ 0x0B);  // count 3 -> 0: still valid, gives ""
    EXPECT_EQ(DecipherText(key, Base64EncodeForTest(bytes)), "");
}

TEST(Cipher, KeysFromPassphrases) {
    // MD5 of the passphrase; checked against a digest computed by md5sum.
    int status = -1;
    std::string md5 = test::RunCommand("printf %s k7qv2m9xw4hz8c1r | md5sum", &status);
    ASSERT_EQ(status, 0);
    CipherKey key = CipherKeyFromPassphrase("k7qv2m9xw4hz8c1r");
    EXPECT_EQ(Hex({reinterpret_cast<const char*>(key.data()), key.size()}), md5.substr(0, 32));
    EXPECT_EQ(kDefaultLoginPassphrase.size(), 16u);
    EXPECT_EQ(kDefaultPasswordPassphrase.size(), 16u);
    EXPECT_NE(CipherKeyFromPassphrase(kDefaultLoginPassphrase), CipherKeyFromPassphrase(kDefaultPasswordPassphrase));
}
