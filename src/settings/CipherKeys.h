#pragma once
#include <string_view>

#include "core/text/Cipher.h"
#include "core/base/IniFile.h"
#include "settings/SettingsLoader.h"

// The two keys of the stored-string cipher: LoginCipherKey for user names
// (and the cvp.ini [Login] Option value), PasswordCipherKey for passwords.
//
// Each key is the key of a passphrase that the user may set in cvp.ini,
// because the keys are needed before the database is open (the logins of
// Database.ini):
//
//   [Security]
//   LoginKeyPhrase=<passphrase of the login key>
//   PasswordKeyPhrase=<passphrase of the password key>
//
// A missing or blank key gives the built-in passphrase. The passphrases are
// only read, never written, and never logged. Changing one makes the values
// stored with the old key unreadable (they are then used as they stand), so
// it belongs to a fresh data folder.

namespace cvp {

inline constexpr std::string_view kSecuritySection = "Security";
inline constexpr std::string_view kLoginKeyPhraseKey = "LoginKeyPhrase";
inline constexpr std::string_view kPasswordKeyPhraseKey = "PasswordKeyPhrase";

// Builds both keys from cvp.ini (start-up, before the start-up connection).
void LoadCipherKeys(const IniFile& cvpIni);
// Builds both keys from the built-in passphrases.
void ResetCipherKeys();

// The keys in force; the built-in ones until LoadCipherKeys ran. Safe from
// any thread.
CipherKey LoginCipherKey();
CipherKey PasswordCipherKey();

// The cipher of the secret rows of the table settings: `ProxyLogin` with
// the login key, `ProxyPassword` and `TrayPassword` with the password key.
// The keys are taken at each call, so the cipher follows LoadCipherKeys.
SecretCipher SettingsSecretCipher();

}  // namespace cvp
