/*
 * Reads and writes the rows of the table `settings` through four prepared query objects on one
 * connection. The constructor only sets the SQL texts; each operation connects first, then fills
 * the parameters and runs its query. A missing value travels as SQL NULL in both directions, so it
 * stays distinct from an empty text. The query objects are members reused from call to call, which
 * is why each select is closed once its rows have been read.
 */
#include "settings/DbSettingsStore.h"

#include <stdexcept>

namespace cvp {

namespace {

// An empty optional is stored as NULL, while an optional holding "" is stored as a text of length
// zero.
void SetValue(Param& p, const std::optional<std::string>& value) {
    if (value) p.SetStringRef(*value);
    else p.SetNull();
}

}  // namespace

DbSettingsStore::DbSettingsStore(Connection& conn)
    : conn_(conn),
      select_(conn, "QrySettingsRead"),
      insert_(conn, "QrySettingsInsert"),
      update_(conn, "QrySettingsUpdate"),
      exists_(conn, "QrySettingsExists") {
    select_.SQL.Add("select SettingName, SettingValue from settings");
    insert_.SQL.Add("insert into settings (SettingName, SettingValue)");
    insert_.SQL.Add("values (:SettingName, :SettingValue)");
    update_.SQL.Add("update settings set SettingValue = :SettingValue");
    update_.SQL.Add("where SettingName = :SettingName");
    exists_.SQL.Add("select 1 from settings where SettingName = :SettingName");
}

DbSettingsStore::DbSettingsStore(DataModule& module) : DbSettingsStore(module.Conn(Role::GUI)) {}

SettingRows DbSettingsStore::ReadAllRows() {
    conn_.Connect();
    SettingRows rows;
    for (select_.Open(); !select_.Eof(); select_.Next()) {
        const Field value = select_.Fields(1);
        std::optional<std::string> text;
        // For a NULL column `text` keeps no value, so SetValue would write the same row back as
        // NULL.
        if (!value.IsNull()) text = value.AsString();
        rows.emplace(select_.Fields(0).AsString(), std::move(text));
    }
    select_.Close();
    return rows;
}

void DbSettingsStore::InsertMissing(const std::vector<SettingRow>& rows) {
    if (rows.empty()) return;
    conn_.Connect();
    std::optional<Transaction> tx;
    // A transaction is begun only when the caller has none open; `tx` then stays empty and the
    // commit is left to the caller.
    if (!conn_.InTransaction()) tx.emplace(conn_);
    for (const SettingRow& row : rows) {
        insert_.ParamByName("SettingName").SetStringRef(row.Name);
        SetValue(insert_.ParamByName("SettingValue"), row.Value);
        insert_.ExecSQL();
    }
    if (tx) tx->Commit();
}

bool DbSettingsStore::UpdateRow(std::string_view name, const std::optional<std::string>& value) {
    conn_.Connect();
    update_.ParamByName("SettingName").SetStringRef(name);
    SetValue(update_.ParamByName("SettingValue"), value);
    update_.ExecSQL();
    // Storing "1" over "1" affects 0 rows, yet the select finds the name and the result is true.
    // False therefore means that no row has this name.
    if (update_.RowsAffected() > 0) return true;
    exists_.ParamByName("SettingName").SetStringRef(name);
    exists_.Open();
    const bool found = !exists_.Eof();
    exists_.Close();
    return found;
}

std::unique_ptr<DbSettingsStore> ActiveSettingsStore() {
    DataModule* module = ActiveDataModule();
    if (!module) throw std::logic_error("No database is open");
    return std::make_unique<DbSettingsStore>(*module);
}

}  // namespace cvp
