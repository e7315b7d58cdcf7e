/*
 * Keeps one process-wide pair of cipher keys behind a mutex and hands out copies of them. Loading
 * and resetting both derive the two new keys first and then swap them in together under the lock.
 * Readers lock for one key at a time, so a login key and a password key fetched around a reload
 * can come from different passphrases. The settings cipher picks its key by row name.
 */
#include "settings/CipherKeys.h"

#include <mutex>
#include <string>

#include "core/text/TextUtils.h"

namespace cvp {

namespace {

struct Keys {
    std::mutex Mutex;
    CipherKey Login = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
    CipherKey Password = CipherKeyFromPassphrase(kDefaultPasswordPassphrase);
};

// Built on the first call, which C++ makes thread-safe, so the built-in keys are there before any
// load.
Keys& TheKeys() {
    static Keys keys;
    return keys;
}

CipherKey KeyOf(const IniFile& ini, std::string_view key, std::string_view builtIn) {
    // Blanks around a passphrase are kept out: a key typed with a stray
    // blank would otherwise make every stored value unreadable.
    const std::string phrase = Trim(ini.ReadString(kSecuritySection, key, ""));
    return CipherKeyFromPassphrase(phrase.empty() ? builtIn : std::string_view(phrase));
}

// The keys arrive finished, so the lock covers two assignments and no file reading.
void SetKeys(const CipherKey& login, const CipherKey& password) {
    Keys& k = TheKeys();
    std::lock_guard lock(k.Mutex);
    k.Login = login;
    k.Password = password;
}

// Logins use the login key, everything else the password key.
CipherKey KeyForRow(std::string_view name) {
    // Each getter takes the mutex itself, and it is not recursive: calling this with the mutex
    // held would deadlock.
    return name == "ProxyLogin" ? LoginCipherKey() : PasswordCipherKey();
}

}  // namespace

void LoadCipherKeys(const IniFile& cvpIni) {
    SetKeys(KeyOf(cvpIni, kLoginKeyPhraseKey, kDefaultLoginPassphrase),
            KeyOf(cvpIni, kPasswordKeyPhraseKey, kDefaultPasswordPassphrase));
}

void ResetCipherKeys() {
    SetKeys(CipherKeyFromPassphrase(kDefaultLoginPassphrase), CipherKeyFromPassphrase(kDefaultPasswordPassphrase));
}

CipherKey LoginCipherKey() {
    Keys& k = TheKeys();
    std::lock_guard lock(k.Mutex);
    return k.Login;
}

CipherKey PasswordCipherKey() {
    Keys& k = TheKeys();
    std::lock_guard lock(k.Mutex);
    return k.Password;
}

SecretCipher SettingsSecretCipher() {
    SecretCipher c;
    c.Encipher = [](std::string_view name, const std::string& plain) { return EncipherText(KeyForRow(name), plain); };
    c.Decipher = [](std::string_view name, const std::string& text) { return DecipherText(KeyForRow(name), text); };
    return c;
}

}  // namespace cvp
