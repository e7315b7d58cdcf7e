// The data explorer of the running program (offscreen, this process, the
// program's own registrations), reached as a user does: the Storage
// window's "&Data Explorer". Return never empties a table, the question
// before emptying defaults to No, and dates read as dates on both engines.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <string>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "maintenance/ui/FrmDatabase.h"
#include "maintenance/ui/FrmExplore.h"
#include "services/CommandNames.h"

namespace cvp {
namespace {

using test::WaitFor;

class ProgramStorage : public test::InProcessRoad {};

TEST_P(ProgramStorage, TheExplorerShowsDatesAndKeepsATableOnReturn) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    // Two servers; the dialog's OK stamps the allowance's last reset.
    AddInnServer(1);
    AddServer(InnServerRow("Spare", inn.Port()));
    const std::string servers = Count("from servers");
    ASSERT_EQ(servers, "2");
    ASSERT_NO_FATAL_FAILURE(Start());
    Activate();
    QAction* storage = window->CommandAction(QString::fromLatin1(cmd::Database));
    ASSERT_TRUE(storage);
    QStringList stamps;
    bool explored = false;
    EXPECT_TRUE(test::WhileOpen<FrmDatabase>(
        [&] { storage->trigger(); },
        [&](FrmDatabase& d) {
            explored = test::WhileOpen<FrmExplore>(
                [&] { test::SystemClick(d.btnExplore, Qt::LeftButton); },
                [&](FrmExplore& e) {
                    // The list is walked with the arrow key; only "Servers" is loaded.
                    QComboBox* tables = e.cmbTableName;
                    tables->setFocus();
                    prompter->answers["Load table into grid?"] = kResultNo;
                    while (tables->currentIndex() + 1 < tables->count() &&
                           tables->itemText(tables->currentIndex() + 1) != QStringLiteral("Servers"))
                        QTest::keyClick(tables, Qt::Key_Down);
                    prompter->answers["Load table into grid?"] = kResultYes;
                    QTest::keyClick(tables, Qt::Key_Down);
                    ASSERT_EQ(tables->currentText().toStdString(), "Servers");
                    QAbstractItemModel* rows = e.grdTable->model();
                    ASSERT_TRUE(WaitFor([&] { return rows->rowCount() > 0; }, 5000));
                    for (int c = 0; c < rows->columnCount(); ++c)
                        if (rows->headerData(c, Qt::Horizontal)
                                .toString()
                                .compare(QStringLiteral("LastLimitReset"), Qt::CaseInsensitive) == 0)
                            for (int r = 0; r < rows->rowCount(); ++r)
                                stamps << rows->data(rows->index(r, c)).toString();
                    e.grab().save(QString::fromStdString((ArtefactFolder() / "explorer_servers.png").string()));

                    // Return, twice, where the table list has the focus.
                    QTest::keyClick(tables, Qt::Key_Return);
                    QTest::keyClick(tables, Qt::Key_Return);
                    EXPECT_EQ(Count("from servers"), servers);
                    // Empty asks first; its default answer keeps the table.
                    test::SystemClick(e.btnEmpty, Qt::LeftButton);
                    EXPECT_EQ(std::count(prompter->shown.begin(), prompter->shown.end(), "Clear Servers?"), 1);
                    EXPECT_EQ(Count("from servers"), servers);
                    test::SystemClick(e.btnClose, Qt::LeftButton);
                });
            test::SystemClick(d.btnClose, Qt::LeftButton);
        }));
    EXPECT_TRUE(explored);
    ASSERT_EQ(stamps.size(), 2);
    for (const QString& text : stamps) {
        bool number = false;
        text.toDouble(&number);
        EXPECT_FALSE(number) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1Char(':'))) << text.toStdString();  // a time of day
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgramStorage, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
