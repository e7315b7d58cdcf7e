#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

// Loading the table `settings` into a Settings snapshot at start-up, and
// writing single settings back.

namespace cvp {

struct SettingRow {
    std::string Name;
    std::optional<std::string> Value;  // nullopt: SQL NULL
};

using SettingRows = std::map<std::string, std::optional<std::string>, std::less<>>;

// The table `settings` as the loader and the writers see it. Database errors
// are thrown (as std::exception).
class SettingsRowStore {
public:
    virtual ~SettingsRowStore() = default;
    // Every row, name → value (nullopt for NULL), in one query.
    virtual SettingRows ReadAllRows() = 0;
    // Inserts the rows in the given order, all of them or none (one
    // transaction).
    virtual void InsertMissing(const std::vector<SettingRow>& rows) = 0;
    // Sets the value of an existing row. Returns false, storing nothing,
    // when there is no row of that name.
    virtual bool UpdateRow(std::string_view name, const std::optional<std::string>& value) = 0;
};

// The stored-string cipher for the secret rows (kSecret), given the row's
// name so that the caller can choose the key (logins and passwords use
// different ones). Decipher returns its input unchanged when the input is
// not cipher text. Left empty, secrets are stored as entered.
struct SecretCipher {
    std::function<std::string(std::string_view name, const std::string& plain)> Encipher;
    std::function<std::string(std::string_view name, const std::string& cipherText)> Decipher;
    bool Wired() const { return static_cast<bool>(Encipher) && static_cast<bool>(Decipher); }
};

// Enciphered values start with this marker, so that a value stored in clear
// by an older version (or imported) is still read as it stands.
inline constexpr std::string_view kSecretMarker = "{enc}";

// The row text of a secret: empty stays empty; otherwise the marker and the
// cipher text (the plain text when no cipher is wired).
std::string SealSecret(const SecretCipher& cipher, std::string_view name, const std::string& plain);
// The plain text of a secret row. A text without the marker is a value kept
// in clear and is returned as it stands (*inClear set). A marked text that
// does not decipher is returned as it stands too.
std::string OpenSecret(const SecretCipher& cipher, std::string_view name, const std::string& stored,
                       bool* inClear = nullptr);

struct LoadOptions {
    LookEnvironment Look;
    SecretCipher Secrets;
    // Receives one line per problem met: a stored text that had to be
    // replaced by its default, a database error. Never receives a secret.
    std::function<void(const std::string& line)> ReportError;
};

struct SettingsLoadResult {
    std::shared_ptr<Settings> Values;
    // The row `BodiesAsFiles` was missing: the first start on this database.
    bool FirstRun = false;
    // The rows inserted with their defaults, in load order.
    std::vector<std::string> Inserted;
    // Reading or inserting failed; Values then holds the defaults for what
    // could not be read.
    bool StoreFailed = false;
    // Reading failed: Values holds the defaults only.
    bool ReadFailed = false;
};

// Reads every row at once, inserts the missing catalogue rows with their
// defaults in load order in one go, and fills a new Settings: the same rows
// and values as reading and inserting the rows one by one in load order.
// A stored text that does not convert gives the default (reported for the
// kinds that report). Secret rows still in clear are enciphered in place
// when a cipher is wired. Nothing else is written.
SettingsLoadResult LoadSettings(SettingsRowStore& store, const LoadOptions& options = {});

inline constexpr std::size_t kMaxSettingValueLength = 200;
// The longest secret whose enciphered form (marker, 16 + 8 * (n / 8) bytes
// as Base64) still fits the column.
inline constexpr std::size_t kMaxSecretLength = 135;

enum class WriteOutcome {
    Written,
    NoRow,    // the row does not exist: nothing stored (update-only)
    TooLong,  // the stored form exceeds the column's 200 characters: nothing stored
    Unknown,  // no such setting in the catalogue
};

// Writes the member of `name` from `settings` to its row with the update
// statement. Rows marked kInsertOnWrite are inserted when missing.
WriteOutcome WriteSetting(SettingsRowStore& store, const Settings& settings, std::string_view name,
                          const SecretCipher& cipher = {});

}  // namespace cvp
