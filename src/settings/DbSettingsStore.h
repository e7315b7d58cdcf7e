#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"
#include "core/db/DataModule.h"
#include "core/db/Query.h"
#include "settings/SettingsLoader.h"

// The table `settings` of the open database as a SettingsRowStore, on one
// connection (the GUI connection at start-up and in the settings dialog).
//
// The start-up, in order:
//   IniFile ini(CvpIniPath(dataFolder));
//   LoadCipherKeys(ini);                  // before Database.ini is read
//   ReadLoginKeys(ini, early);            // LoginPrompt, ConfirmOnExit
//   ... the start-up connection ...
//   DbSettingsStore store(*ActiveDataModule());
//   LoadOptions options;
//   options.Secrets = SettingsSecretCipher();
//   SettingsLoadResult loaded = LoadSettings(store, options);
//   PresetFolders(*loaded.Values, dataFolder);
//   ReadLoginKeys(ini, *loaded.Values);
//   ReadStartupKeys(ini, *loaded.Values);
//   PublishSettings(loaded.Values);

namespace cvp {

class DbSettingsStore final : public SettingsRowStore {
public:
    explicit DbSettingsStore(Connection& conn);
    // On the GUI connection of a data module.
    explicit DbSettingsStore(DataModule& module);

    // One select of every row.
    SettingRows ReadAllRows() override;
    // The rows in the given order, in one transaction (or in the caller's,
    // when the connection is already in one).
    void InsertMissing(const std::vector<SettingRow>& rows) override;
    // An update by name. MariaDB counts only the rows an update changed, so
    // when nothing changed the row's existence is asked with a select: a
    // write of the value already stored still counts as written.
    bool UpdateRow(std::string_view name, const std::optional<std::string>& value) override;

    Connection& Conn() const { return conn_; }

private:
    Connection& conn_;
    Query select_, insert_, update_, exists_;
};

// The store on the GUI connection of the module in use. Throws
// std::logic_error before the start-up connection made a module.
std::unique_ptr<DbSettingsStore> ActiveSettingsStore();

}  // namespace cvp
