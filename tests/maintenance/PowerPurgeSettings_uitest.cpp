// The PowerPurge settings dialog on a real settings table: Cancel changes
// nothing, OK writes both rows (a missing one with the chosen value) and
// publishes the new settings.
#include <QCheckBox>
#include <QPushButton>
#include <cstdlib>

#include "maintenance/ui/PowerPurgeSettings.h"
#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

class PowerPurgeSettingsTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        db = std::make_unique<test::TestDatabase>(GetParam(), "ppsettings");
        // Without a MariaDB server the test fails instead of being skipped, and the fatal failure
        // in SetUp keeps the test body from running.
        if (!db->Ok())
            FAIL() << "no MariaDB test server";
        conn = db->Open("gui");
        ASSERT_TRUE(test::BuildSchema(*conn));
        // Clearing both names first means that each has exactly one row afterwards, whatever the
        // schema put there.
        conn->ExecRaw("delete from settings where SettingName in ('PPOrphanCheck', 'PPOptimize')");
        conn->ExecRaw("insert into settings (SettingName, SettingValue) values ('PPOrphanCheck', 'Yes')");
        conn->ExecRaw("insert into settings (SettingName, SettingValue) values ('PPOptimize', 'Yes')");
        // The published settings start out equal to the rows, so a change to either one shows up
        // in the checks.
        auto s = std::make_shared<Settings>();
        s->PPOrphanCheck = true;
        s->PPOptimize = true;
        PublishSettings(s);
        store = std::make_unique<DbSettingsStore>(*conn);
    }
    std::string Row(const std::string& name) {
        const auto v = test::FirstColumn(*conn, "select SettingValue from settings where SettingName='" + name + "'");
        // "-" marks a missing row, which can then match neither "Yes" nor "No".
        return v.empty() ? "-" : v.front();
    }
    void Shot(QWidget& w, const char* name) {
        // Pictures are taken only when CVP_SCREENSHOTS names a folder, and no test depends on
        // them.
        if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
            w.grab().save(QString::fromLocal8Bit(shots) + "/" + name);
    }
    // The order matters: store uses conn and conn uses db, and members are destroyed from the last
    // to the first.
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<DbSettingsStore> store;
};

TEST_P(PowerPurgeSettingsTest, CancelKeepsEverything) {
    TFrmPowerPurgeSettings dialog(store.get());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "PowerPurge Settings");
    EXPECT_EQ(dialog.chkOrphanCheck->text(), "Check for orphaned data");
    EXPECT_EQ(dialog.chkOptimize->text(), "Optimize database");
    EXPECT_TRUE(dialog.chkOrphanCheck->isChecked());
    EXPECT_TRUE(dialog.btnOK->isDefault());
    // Both boxes are changed before Cancel, so anything stored by mistake would turn a "Yes" into
    // a "No".
    dialog.chkOrphanCheck->setChecked(false);
    dialog.chkOptimize->setChecked(false);
    Shot(dialog, "ppsettings_cancel.png");
    dialog.btnCancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Row("PPOrphanCheck"), "Yes");
    EXPECT_EQ(Row("PPOptimize"), "Yes");
    EXPECT_TRUE(CurrentSettings()->PPOrphanCheck);
    EXPECT_TRUE(CurrentSettings()->PPOptimize);
}

TEST_P(PowerPurgeSettingsTest, OkStoresAndPublishesTheChoice) {
    struct Case {
        bool orphan, optimize;
        bool dropOptimizeRow;
    };
    // The cases build on each other, as the table is not reset in between. The first turns both
    // rows from Yes to No, the second and third must create the optimize row again with No and
    // with Yes, and the last changes only the orphan check.
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true},
                         Case{true, true, false}}) {
        SCOPED_TRACE(std::to_string(c.orphan) + std::to_string(c.optimize) + std::to_string(c.dropOptimizeRow));
        // With the row gone, an update alone would touch nothing and Row would return "-", so OK
        // has to insert it.
        if (c.dropOptimizeRow)
            conn->ExecRaw("delete from settings where SettingName='PPOptimize'");
        TFrmPowerPurgeSettings dialog(store.get());
        dialog.show();
        dialog.chkOrphanCheck->setChecked(c.orphan);
        dialog.chkOptimize->setChecked(c.optimize);
        // Only the second case gets the first picture and only the first case the second; the
        // other two get none.
        if (c.dropOptimizeRow && !c.optimize)
            Shot(dialog, "ppsettings_upsert.png");
        else if (!c.orphan && !c.optimize)
            Shot(dialog, "ppsettings_ok.png");
        dialog.btnOK->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Row("PPOrphanCheck"), c.orphan ? "Yes" : "No");
        EXPECT_EQ(Row("PPOptimize"), c.optimize ? "Yes" : "No");
        // OK has to change the table and the published settings alike, so both are compared.
        EXPECT_EQ(CurrentSettings()->PPOrphanCheck, c.orphan);
        EXPECT_EQ(CurrentSettings()->PPOptimize, c.optimize);
        // The next opening shows what was stored.
        TFrmPowerPurgeSettings again(store.get());
        again.show();
        // A newly built dialog is checked because the old one would still hold the boxes as the
        // test set them.
        EXPECT_EQ(again.chkOrphanCheck->isChecked(), c.orphan);
        EXPECT_EQ(again.chkOptimize->isChecked(), c.optimize);
    }
}

// Both tests run once on each engine, so storing a missing row is proved on both.
INSTANTIATE_TEST_SUITE_P(Engines, PowerPurgeSettingsTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
