/*
 * Enciphers short texts into Base64 and deciphers them again, and holds the Base64 coder that both
 * directions use. EncipherText builds a Schedule from the key, emits the enciphered initial block,
 * then chains the text behind it in 8-byte blocks. DecipherText walks the same chain from its
 * second block and hands its input back untouched when the layout does not fit. The last block of
 * a chain carries the 0 to 7 bytes left over, with their count in its eighth byte, so both
 * functions must agree on that layout.
 */
#include "core/text/Cipher.h"
#include "core/text/Base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "core/text/BlowfishConstants.h"

namespace cvp {

namespace {

struct Schedule {
    std::uint32_t P[18];
    std::uint32_t S[4][256];

    std::uint32_t F(std::uint32_t x) const {
        return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
    }

    // The rounds read the halves as they entered (L0, R0), not as the
    // previous round left them; stored values depend on this.
    void Encrypt(std::uint32_t& L, std::uint32_t& R) const {
        // Taken before the first XOR, since the rounds must see the halves as they came in. L ends
        // up XORed with the nine even entries of P, R with the nine odd ones.
        const std::uint32_t L0 = L, R0 = R;
        L ^= P[0];
        for (int i = 1; i <= 15; i += 2) {
            R ^= P[i] ^ F(L0);
            L ^= P[i + 1] ^ F(R0);
        }
        R ^= P[17];
    }

    // Here F is fed the enciphered halves, other values than in Encrypt. The round trip holds
    // because F(L0) and F(R0) are each XORed in eight times, an even number, and drop out; a
    // changed round count must stay even.
    void Decrypt(std::uint32_t& L, std::uint32_t& R) const {
        const std::uint32_t L0 = L, R0 = R;
        R ^= P[17];
        for (int i = 16; i >= 2; i -= 2) {
            L ^= P[i] ^ F(R0);
            R ^= P[i - 1] ^ F(L0);
        }
        L ^= P[0];
    }

    explicit Schedule(const CipherKey& key) {
        std::memcpy(P, detail::kBlowfishInitP, sizeof P);
        std::memcpy(S, detail::kBlowfishInitS, sizeof S);
        // The 18 words take 72 key bytes, so k runs around the 16-byte key four and a half times:
        // P[0], P[4] and P[16] all get key bytes 0 to 3, first byte highest.
        std::size_t k = 0;
        for (auto& p : P) {
            std::uint32_t w = 0;
            for (int b = 0; b < 4; ++b) {
                w = (w << 8) | key[k];
                k = (k + 1) % key.size();
            }
            p ^= w;
        }
        std::uint32_t L = 0, R = 0;
        // L and R are carried from step to step, and each Encrypt already reads the P entries
        // replaced before it. The order of these loops, P before S, is therefore part of the
        // result.
        for (int i = 0; i < 18; i += 2) {
            Encrypt(L, R);
            P[i] = L;
            P[i + 1] = R;
        }
        for (auto& box : S) {
            for (int i = 0; i < 256; i += 2) {
                Encrypt(L, R);
                box[i] = L;
                box[i + 1] = R;
            }
        }
    }
};

std::uint32_t LoadLE(const std::uint8_t* p) {
    // Lowest byte first on any host: 01 02 03 04 loads as 0x04030201. The widening to 32 unsigned
    // bits comes before the shift, as a byte of 0x80 or more shifted by 24 would not fit an int.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void StoreLE(std::uint32_t v, std::uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The first four bytes are the left half, the last four the right; DecryptBlock and the stored
// values rely on the same split.
CipherBlock EncryptBlock(const Schedule& s, const CipherBlock& in) {
    std::uint32_t L = LoadLE(in.data()), R = LoadLE(in.data() + 4);
    s.Encrypt(L, R);
    CipherBlock out;
    StoreLE(L, out.data());
    StoreLE(R, out.data() + 4);
    return out;
}

CipherBlock DecryptBlock(const Schedule& s, const CipherBlock& in) {
    std::uint32_t L = LoadLE(in.data()), R = LoadLE(in.data() + 4);
    s.Decrypt(L, R);
    CipherBlock out;
    StoreLE(L, out.data());
    StoreLE(R, out.data() + 4);
    return out;
}

}  // namespace

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Through uint8_t first, so that a char above 0x7F is not sign-extended into the other
        // bits. "A" gives v = 0x410000, two sextets of 16, hence "QQ==".
        std::uint32_t v = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
        std::size_t n = bytes.size() - i;
        if (n > 1)
            v |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
        if (n > 2)
            v |= static_cast<std::uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
    }
    return out;
}

static int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict Base64 (padded, no line breaks); nullopt on anything else.
std::optional<std::string> Base64Decode(std::string_view text) {
    // An empty text passes and decodes to an empty string, not to nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + static_cast<std::size_t>(j)];
            // Padding counts only as the third or fourth character of the last group. Anywhere
            // else "=" goes on to Base64Value, which refuses it with -1.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                v[j] = 0;
                ++pad;
                continue;
            }
            if (pad > 0)
                return std::nullopt;  // data after padding
            v[j] = Base64Value(c);
            if (v[j] < 0)
                return std::nullopt;
        }
        std::uint32_t w = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out.push_back(static_cast<char>(w >> 16));
        // Two "=" leave one byte of the group, one "=" leaves two.
        if (pad < 2)
            out.push_back(static_cast<char>((w >> 8) & 0xFF));
        if (pad < 1)
            out.push_back(static_cast<char>(w & 0xFF));
    }
    return out;
}

namespace {

CipherBlock RandomBlock() {
    CipherBlock b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        // Only the initial block depends on it; the clock will do.
        auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (int i = 0; i < 8; ++i)
            b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(t >> (8 * i));
    }
    return b;
}

}  // namespace

CipherKey CipherKeyFromPassphrase(std::string_view passphrase) {
    CipherKey key{};
    unsigned int len = 0;
    // The digest is written straight into the key, so its length has to be exactly the 16 bytes of
    // a CipherKey.
    if (EVP_Digest(passphrase.data(), passphrase.size(), key.data(), &len, EVP_md5(), nullptr) != 1 || len != key.size())
        throw std::runtime_error("MD5 is not available");
    return key;
}

std::string EncipherText(CipherKey key, std::string_view text) { return EncipherText(key, text, RandomBlock()); }

std::string EncipherText(CipherKey key, std::string_view text, const CipherBlock& initialBlock) {
    const Schedule s(key);
    std::string out;
    out.reserve(16 + text.size());
    auto emit = [&](const CipherBlock& b) { out.append(reinterpret_cast<const char*>(b.data()), b.size()); };
    // The initial block is emitted enciphered and acts as the first link of the chain. Deciphering
    // needs only this emitted form, so the initial block itself is stored nowhere.
    CipherBlock chain = EncryptBlock(s, initialBlock);
    emit(chain);
    std::size_t full = text.size() / 8;
    // Runs to `full` inclusive, so a closing block is written even when nothing is left over. 11
    // bytes give the initial block, one full block and a closing block with 3 bytes and the count
    // 3: 24 bytes, 32 in Base64.
    for (std::size_t g = 0; g <= full; ++g) {
        CipherBlock plain{};
        std::size_t n = g < full ? 8 : text.size() % 8;
        std::memcpy(plain.data(), text.data() + g * 8, n);
        // At most seven bytes are left over, so the eighth is free for their count; the bytes
        // between stay zero.
        if (g == full)
            plain[7] = static_cast<std::uint8_t>(n);
        for (int i = 0; i < 8; ++i)
            plain[static_cast<std::size_t>(i)] ^= chain[static_cast<std::size_t>(i)];
        chain = EncryptBlock(s, plain);
        emit(chain);
    }
    return Base64Encode(out);
}

std::string DecipherText(CipherKey key, std::string_view text) {
    if (text.empty())
        return {};
    auto bytes = Base64Decode(text);
    // The shortest chain is the initial block and a closing block, 16 bytes. What does not decode,
    // is shorter or is no whole number of blocks is taken as a plain value.
    if (!bytes || bytes->size() < 16 || bytes->size() % 8 != 0)
        return std::string(text);
    const Schedule s(key);
    std::string out;
    CipherBlock prev;
    std::memcpy(prev.data(), bytes->data(), 8);
    const std::size_t blocks = bytes->size() / 8;
    for (std::size_t b = 1; b < blocks; ++b) {
        CipherBlock c;
        std::memcpy(c.data(), bytes->data() + b * 8, 8);
        CipherBlock p = DecryptBlock(s, c);
        for (int i = 0; i < 8; ++i)
            p[static_cast<std::size_t>(i)] ^= prev[static_cast<std::size_t>(i)];
        if (b + 1 < blocks) {
            out.append(reinterpret_cast<const char*>(p.data()), 8);
        } else {
            // A closing block holds a count of 0 to 7. A larger one means another key or no cipher
            // text, and the blocks deciphered so far are dropped for the original text.
            if (p[7] > 7)
                return std::string(text);
            out.append(reinterpret_cast<const char*>(p.data()), p[7]);
        }
        // The next block is unchained with this one as it was stored, not as deciphered.
        prev = c;
    }
    return out;
}

}  // namespace cvp
