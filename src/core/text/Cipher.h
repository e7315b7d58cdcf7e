#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cvp {

// The stored-string cipher of logins and passwords in the INI files: a
// 64-bit block cipher with the Blowfish key schedule, chained (CBC) behind an
// enciphered initial block, written as Base64.
//
// Its rounds read both halves as they entered the block, so every round term
// cancels and each key reduces to a fixed 64-bit XOR mask: this keeps stored
// values unreadable to the eye, nothing more. It is kept exactly as it is
// because stored values depend on it; do not use it for new secrets.

using CipherKey = std::array<std::uint8_t, 16>;
using CipherBlock = std::array<std::uint8_t, 8>;

// The built-in passphrases: the defaults of the settings that hold the
// passphrases of the login key and the password key.
inline constexpr std::string_view kDefaultLoginPassphrase = "k7qv2m9xw4hz8c1r";
inline constexpr std::string_view kDefaultPasswordPassphrase = "p3n6b0t5y8j2f7ld";

// The 16-byte key of a passphrase (its MD5 digest).
CipherKey CipherKeyFromPassphrase(std::string_view passphrase);

// Enciphers text; the initial block is random, so two calls differ.
std::string EncipherText(CipherKey key, std::string_view text);
// The same with a given initial block, for reproducible output.
std::string EncipherText(CipherKey key, std::string_view text, const CipherBlock& initialBlock);
// Deciphers; any text that is not cipher text (a value typed in plain) is
// returned unchanged.
std::string DecipherText(CipherKey key, std::string_view text);

}  // namespace cvp
