#pragma once
// A real SQLite file whose write lock another connection holds: every write
// of the "GUI" connection fails with Busy, as it does while a thread imports.
#include <memory>

#include "core/db/DatabaseError.h"
#include "core/db/SqliteConnection.h"
#include "support/TempDir.h"

namespace cvp::test {

class BusyDatabase {
public:
    BusyDatabase() {
        SqliteOptions o;
        o.create = true;
        o.busyTimeoutMs = 20;
        gui_ = std::make_unique<SqliteConnection>("gui", dir_ / "busy.db", o);
        gui_->Connect();
        gui_->ExecRaw("create table settings (SettingName varchar(50), SettingValue varchar(255))");
        holder_ = std::make_unique<SqliteConnection>("holder", dir_ / "busy.db");
        holder_->Connect();
        holder_->ExecRaw("BEGIN EXCLUSIVE");
    }
    ~BusyDatabase() {
        try {
            holder_->ExecRaw("ROLLBACK");
        } catch (...) {
        }
    }
    BusyDatabase(const BusyDatabase&) = delete;
    BusyDatabase& operator=(const BusyDatabase&) = delete;
    // A write on the GUI connection: throws the engine's Busy.
    void Write() { gui_->ExecRaw("insert into settings values ('BandwidthLimit', '1')"); }
    Connection& Gui() { return *gui_; }

private:
    TempDir dir_;
    std::unique_ptr<SqliteConnection> gui_, holder_;
};

}  // namespace cvp::test
