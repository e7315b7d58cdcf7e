/*
 * Turns the rows of the table settings into a Settings snapshot at start-up and writes single
 * members back. LoadSettings walks the catalogue in order, converts each row's text or its default
 * into the snapshot, and collects two work lists on the way: missing rows and secrets found in
 * clear. Both lists are written only after the walk, so a failing write leaves the snapshot
 * complete. Stored secrets are opened by OpenSecret before conversion, and SealSecret prepares
 * what goes back to the table, for the load and for WriteSetting alike.
 */
#include "settings/SettingsLoader.h"

#include <exception>
#include <utility>

namespace cvp {

namespace {

void Report(const LoadOptions& options, const std::string& line) {
    if (options.ReportError) options.ReportError(line);
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Whether a text that does not convert is worth an error line. The kinds
// with a fallback of their own fall back silently, as they always have.
bool ReportsBadText(SettingKind kind) {
    return kind == SettingKind::Integer || kind == SettingKind::Color || kind == SettingKind::ByteCount;
}

const char* KindNoun(SettingKind kind) { return kind == SettingKind::Color ? "a colour" : "a number"; }

}  // namespace

std::string SealSecret(const SecretCipher& cipher, std::string_view name, const std::string& plain) {
    if (plain.empty() || !cipher.Wired()) return plain;
    return std::string(kSecretMarker) + cipher.Encipher(name, plain);
}

std::string OpenSecret(const SecretCipher& cipher, std::string_view name, const std::string& stored, bool* inClear) {
    const bool marked = stored.size() >= kSecretMarker.size() && stored.compare(0, kSecretMarker.size(), kSecretMarker) == 0;
    if (inClear) *inClear = !marked && !stored.empty();
    // Without a wired cipher a marked text comes back whole. LoadSettings then sees it unchanged
    // and not in clear, and reports it as undecipherable.
    if (!marked || !cipher.Wired()) return stored;
    const std::string body = stored.substr(kSecretMarker.size());
    std::string plain = cipher.Decipher(name, body);
    // The cipher hands back what it cannot decipher.
    if (plain == body && !body.empty()) return stored;
    return plain;
}

SettingsLoadResult LoadSettings(SettingsRowStore& store, const LoadOptions& options) {
    SettingsLoadResult result;
    result.Values = std::make_shared<Settings>();
    Settings& values = *result.Values;

    SettingRows rows;
    bool haveRows = true;
    try {
        rows = store.ReadAllRows();
    } catch (const std::exception& e) {
        haveRows = false;
        result.StoreFailed = true;
        result.ReadFailed = true;
        Report(options, std::string("Settings: reading the table settings failed (") + e.what() +
                            "); the defaults are used.");
    }

    std::vector<SettingRow> missing;
    std::vector<std::pair<const SettingDef*, std::string>> inClear;
    for (const SettingDef& def : SettingsCatalogue()) {
        const auto row = rows.find(def.Name);
        if (row == rows.end()) {
            // DefaultText receives the values filled so far, so the order of the catalogue can
            // matter to a default.
            std::optional<std::string> text = DefaultText(def, values, options.Look);
            ConvertText(def, text.value_or(""), values);
            // After a failed read every setting lands here, because rows is empty. The rows may
            // well exist in the table, so none is queued for insertion.
            if (!haveRows) continue;
            // Sealed only after ConvertText has put the plain default into the snapshot; a NULL
            // default stays NULL.
            if (def.IsSecret() && text) text = SealSecret(options.Secrets, def.Name, *text);
            missing.push_back({std::string(def.Name), std::move(text)});
            continue;
        }

        std::string text = row->second.value_or("");
        if (def.IsSecret()) {
            bool clear = false;
            std::string plain = OpenSecret(options.Secrets, def.Name, text, &clear);
            if (clear && options.Secrets.Wired()) inClear.emplace_back(&def, text);
            else if (!clear && plain == text && !text.empty())
                Report(options, "Setting " + Quoted(def.Name) + ": the stored value cannot be deciphered.");
            text = std::move(plain);
        }
        if (ConvertText(def, text, values)) continue;

        // The text does not convert: the default stands in.
        if (def.Kind == SettingKind::HighlightStyle) {
            // This kind falls back to a fixed style instead of its catalogue default, and without
            // a report.
            values.*std::get<std::uint8_t Settings::*>(def.Field) = lhsFlat;
            continue;
        }
        const std::string fallback = DefaultText(def, values, options.Look).value_or("");
        ConvertText(def, fallback, values);
        if (ReportsBadText(def.Kind))
            Report(options, "Setting " + Quoted(def.Name) + ": " + Quoted(text) + " is not " + KindNoun(def.Kind) +
                                "; the default " + Quoted(fallback) + " is used.");
    }

    // Judged from the rows as read, before the insertion below; a failed read does not count as a
    // first run.
    result.FirstRun = haveRows && !rows.contains("BodiesAsFiles");
    if (!missing.empty()) {
        try {
            store.InsertMissing(missing);
            // Reached only when the insertion did not throw, so Inserted stays empty after a
            // failure.
            for (const auto& row : missing) result.Inserted.push_back(row.Name);
        } catch (const std::exception& e) {
            result.StoreFailed = true;
            Report(options, std::string("Settings: inserting the missing rows failed (") + e.what() + ").");
        }
    }

    // Secrets kept in clear by an older version are enciphered where they lie.
    for (const auto& [def, stored] : inClear) {
        // Each row has its own try, so one failure is reported and the remaining secrets are still
        // enciphered.
        try {
            store.UpdateRow(def->Name, SealSecret(options.Secrets, def->Name, stored));
        } catch (const std::exception& e) {
            Report(options, "Setting " + Quoted(def->Name) + ": enciphering the stored value failed (" + e.what() + ").");
        }
    }
    return result;
}

WriteOutcome WriteSetting(SettingsRowStore& store, const Settings& settings, std::string_view name,
                          const SecretCipher& cipher) {
    const SettingDef* def = FindSetting(name);
    if (!def) return WriteOutcome::Unknown;
    std::string text = ValueText(*def, settings);
    if (def->IsSecret()) text = SealSecret(cipher, def->Name, text);
    // The limit applies to the sealed form, in bytes. By the formula at kMaxSecretLength, 135
    // plain bytes give 16 + 8 * 16 = 144 cipher bytes, 192 in Base64 and 197 with the marker; 136
    // bytes give 152, 204 and 209, which is refused.
    if (text.size() > kMaxSettingValueLength) return WriteOutcome::TooLong;
    if (store.UpdateRow(def->Name, text)) return WriteOutcome::Written;
    // A false from UpdateRow means the row is missing. Database errors are not caught here and
    // reach the caller.
    if (!def->InsertsOnWrite()) return WriteOutcome::NoRow;
    store.InsertMissing({SettingRow{std::string(def->Name), std::move(text)}});
    return WriteOutcome::Written;
}

}  // namespace cvp
