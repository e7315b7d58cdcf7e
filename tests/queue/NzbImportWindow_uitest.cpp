// The NZB import window offscreen on a real database (SQLite and MariaDB):
// picking files (one of them no NZB), the preview, unticking a file,
// queuing at priority 3 into a save folder, and the defaults it keeps.
#include "QueueDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "NzbFixture.h"
#include "queue/ui/FrmImportNzb.h"
#include "shell/UiTestSupport.h"

namespace cvp {
namespace {

using test::EngineName;
using test::FileSpec;
using test::MapIni;
using test::QueueDbTest;

// Pictures of the window for a look by eye: into CVP_SHOTS when set, else
// next to the test program.
void Shot(QWidget& w, const char* name) {
    QByteArray folder = qgetenv("CVP_SHOTS");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath().toUtf8() + "/artefacts";
    QDir().mkpath(QString::fromUtf8(folder));
    w.show();
    QTest::qWait(50);
    w.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

class NzbImportWindowTest : public QueueDbTest {
protected:
    test::TempDir dir{"nzbwindow"};
    std::shared_ptr<MapIni> ini = std::make_shared<MapIni>();
    int shownImported = 0;

    void SetUp() override {
        QueueDbTest::SetUp();
        if (HasFatalFailure())
            return;
        UseScriptedUi();
        NzbWindowHooks().ShowImportedMessages = [this] { ++shownImported; };
    }
    void TearDown() override {
        NzbWindowHooks() = {};
        QueueDbTest::TearDown();
    }
    std::unique_ptr<FrmImportNzb> Open() {
        QueueDialogContext c;
        c.Gui = conn.get();
        c.Ini = ini;
        c.DataFolder = dir.Path();
        auto w = std::make_unique<FrmImportNzb>(c);
        w->resize(900, 560);
        return w;
    }
};

const std::vector<FileSpec> kRoad = {
    {"Road <road@example.net>", "Road trip [1/3] - \"road.part01.rar\" yEnc (1/2)", "1700000000",
     {"alt.binaries.road"}, {{"1", "1000", "a1@road"}, {"2", "900", "a2@road"}}},
    {"Road <road@example.net>", "Road trip [2/3] - \"road.part02.rar\" yEnc (1/3)", "1700000000",
     {"alt.binaries.road", "alt.binaries.test"}, {{"1", "1000", "b1@road"}, {"3", "900", "b3@road"}}},
    {"Road <road@example.net>", "Road trip [3/3] - \"road.par2\" yEnc (1/1)", "1700000000",
     {"alt.binaries.road"}, {{"1", "300", "c1@road"}}},
};

TEST_P(NzbImportWindowTest, PickPreviewUntickAndQueue) {
    const auto road = test::WriteNzb(dir, "road.nzb", kRoad);
    const auto bad = dir / "broken.nzb";
    test::WriteFile(bad, "<nzb><file subject=\"x\">");
    auto w = Open();
    QString askedFolder = QStringLiteral("<not asked>");
    w->ChooseFiles = [&](QWidget*, const QString& folder) {
        askedFolder = folder;
        return QStringList{QString::fromStdString(road.string()), QString::fromStdString(bad.string())};
    };
    // Queue is the default; OK waits for a file.
    EXPECT_TRUE(w->rbQueue->isChecked());
    EXPECT_FALSE(w->btnOK->isEnabled());
    QTest::mouseClick(w->btnAddFiles, Qt::LeftButton);
    EXPECT_EQ(askedFolder, QString());
    EXPECT_EQ(ini->Read("NZBImport", "Folder", ""), dir.Path().string());

    // The preview: the NZB with its three files, the broken one with its error.
    ASSERT_EQ(w->tvFiles->topLevelItemCount(), 2);
    QTreeWidgetItem* top = w->tvFiles->topLevelItem(0);
    ASSERT_EQ(top->childCount(), 3);
    EXPECT_EQ(top->child(0)->text(0).toStdString(), kRoad[0].subject);
    EXPECT_EQ(top->child(1)->text(2), QStringLiteral("2/3"));
    EXPECT_EQ(top->child(1)->text(3), QStringLiteral("alt.binaries.road, alt.binaries.test"));
    EXPECT_EQ(top->child(0)->checkState(0), Qt::Checked);
    const QString error = w->tvFiles->topLevelItem(1)->text(0);
    EXPECT_TRUE(error.contains(QStringLiteral("not a well-formed XML file"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("line 1"))) << error.toStdString();
    EXPECT_EQ(w->lblSummary->text(), QStringLiteral("3 of 3 files chosen from 1 NZB files"));

    // Untick the second file; queue at 3, held, into a folder.
    top->child(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(w->lblSummary->text(), QStringLiteral("2 of 3 files chosen from 1 NZB files"));
    w->cmbPriority->setCurrentIndex(2);
    w->chkHold->setChecked(true);
    const std::string saves = (dir / "saves").string();
    w->cmbSaveDir->setEditText(QString::fromStdString(saves));
    Shot(*w, "nzb-import-preview");

    // A second pick of the same file adds nothing.
    QTest::mouseClick(w->btnAddFiles, Qt::LeftButton);
    EXPECT_EQ(w->tvFiles->topLevelItemCount(), 2);
    EXPECT_EQ(askedFolder.toStdString(), dir.Path().string());

    EXPECT_TRUE(w->btnOKClick());
    EXPECT_EQ(progress->shown, 1);
    EXPECT_EQ(progress->closed, 1);
    EXPECT_EQ(shownImported, 1);
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(Column("select MessageRef from wgheaders order by MessageRef"),
              (std::vector<std::string>{"<a1@road>", "<c1@road>"}));
    EXPECT_EQ(Column("select MessageID from queuedata order by MessageID"),
              (std::vector<std::string>{"<a1@road>", "<c1@road>"}));
    EXPECT_EQ(Column("select distinct Priority from queuedata"), std::vector<std::string>{"3"});
    EXPECT_EQ(Column("select distinct OnHold from queuedata"), std::vector<std::string>{"1"});
    EXPECT_EQ(Column("select distinct SaveDir from queuedata"), std::vector<std::string>{saves});
    ASSERT_EQ(w->Reports.size(), 1u);
    EXPECT_EQ(w->Reports[0].NotChosen, 1);

    // The choices are the next window's defaults (and the unattended run's).
    const NzbImportDefaults d = NzbImportDefaults::Load(*ini);
    EXPECT_TRUE(d.Queue);
    EXPECT_EQ(d.Priority, 3);
    EXPECT_TRUE(d.OnHold);
    EXPECT_EQ(d.SaveDir, saves);
    auto again = Open();
    EXPECT_EQ(again->cmbPriority->currentIndex(), 2);
    EXPECT_TRUE(again->chkHold->isChecked());
    EXPECT_EQ(again->cmbSaveDir->currentText().toStdString(), saves);

    // The same NZB again: nothing new, the user is told what was skipped.
    again->AddFiles({QString::fromStdString(road.string())});
    again->rbImportOnly->setChecked(true);
    EXPECT_FALSE(again->cmbPriority->isEnabled());
    EXPECT_TRUE(again->btnOKClick());
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_NE(prompts->shown[0].content.find("1 message imported, 2 already imported and skipped"),
              std::string::npos)
        << prompts->shown[0].content;
    EXPECT_EQ(Count("wgheaders"), 3);  // the unticked file came in this time
    EXPECT_EQ(Count("queuedata"), 2);
}

// An NZB with an entry that has no usable segment: the preview shows it as
// left out (not to be ticked), OK imports the others, and the window and
// the Event Log name the one left out with its line and reason.
TEST_P(NzbImportWindowTest, AnEntryLeftOutIsShownAndReported) {
    std::vector<FileSpec> files = kRoad;
    files.insert(files.begin() + 1, {"p", "broken \"x.bin\"", "1", {"g"}, {{"1", "5", "no id"}}});
    const auto nzb = test::WriteNzb(dir, "indexer.nzb", files);
    auto w = Open();
    w->rbImportOnly->setChecked(true);
    w->AddFiles({QString::fromStdString(nzb.string())});
    ASSERT_EQ(w->tvFiles->topLevelItemCount(), 2);
    EXPECT_EQ(w->tvFiles->topLevelItem(0)->childCount(), 3);
    QTreeWidgetItem* leftOut = w->tvFiles->topLevelItem(1);
    EXPECT_EQ(leftOut->text(0), QStringLiteral("indexer.nzb: 1 file left out"));
    ASSERT_EQ(leftOut->childCount(), 1);
    const QString left = leftOut->child(0)->text(0);
    EXPECT_TRUE(left.startsWith(QStringLiteral("Left out: broken \"x.bin\" (line "))) << left.toStdString();
    EXPECT_TRUE(
        left.endsWith(QStringLiteral("): holds no usable segment (1 segment has no Message-ID or part number)")))
        << left.toStdString();
    EXPECT_FALSE(leftOut->child(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(w->lblSummary->text(), QStringLiteral("3 of 3 files chosen from 1 NZB files"));
    Shot(*w, "nzb-import-left-out");
    EXPECT_TRUE(w->btnOKClick()) << ::testing::PrintToString(w->Errors);
    EXPECT_EQ(Count("wgheaders"), 3);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_NE(prompts->shown[0].content.find("3 messages imported, 1 file of the NZB left out"), std::string::npos)
        << prompts->shown[0].content;
    EXPECT_NE(prompts->shown[0].content.find("indexer.nzb: \"broken \"x.bin\"\" (line "), std::string::npos)
        << prompts->shown[0].content;
    const auto events = reports->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("NZB file imported | "), std::string::npos) << events[0];
    EXPECT_NE(events[0].find("1 file left out: \"broken \"x.bin\"\" (line "), std::string::npos) << events[0];
}

// A save folder longer than a job keeps: OK says so and imports nothing,
// the window stays open to mend it, and the next OK imports into the
// shorter folder. Import only takes no folder: nothing to refuse.
TEST_P(NzbImportWindowTest, ASaveFolderLongerThanAJobKeepsIsSaidBeforeTheImport) {
    const auto nzb = test::WriteNzb(dir, "road.nzb", kRoad);
    auto w = Open();
    w->AddFiles({QString::fromStdString(nzb.string())});
    const std::string longer = (dir / std::string(250, 'd')).string();
    w->cmbSaveDir->setEditText(QString::fromStdString(longer));
    EXPECT_FALSE(w->btnOKClick());
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].instruction, "The path is not valid");
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(progress->shown, 0);
    prompts->shown.clear();
    // The limit is of bytes, as the refusal says: 110 letters of two bytes each are too long.
    std::string letters;
    for (int i = 0; i < 110; ++i)
        letters += "\xc3\xa9";
    w->cmbSaveDir->setEditText(QString::fromStdString((dir / letters).string()));
    EXPECT_FALSE(w->btnOKClick());
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].content, "Corvane Pro requires that a download path be at most 200 bytes long.");
    prompts->shown.clear();
    const std::string saves = (dir / "saves").string();
    w->cmbSaveDir->setEditText(QString::fromStdString(saves));
    EXPECT_TRUE(w->btnOKClick()) << ::testing::PrintToString(w->Errors);
    EXPECT_EQ(Column("select distinct SaveDir from queuedata"), std::vector<std::string>{saves});
}

// An NZB whose messages are stored already, imported with "Import and
// queue for download": they are queued where they are, and the window says
// where that is.
TEST_P(NzbImportWindowTest, KnownMessagesAreQueuedAndTheirPlaceSaid) {
    const auto road = test::WriteNzb(dir, "road.nzb", kRoad);
    auto first = Open();
    first->rbImportOnly->setChecked(true);
    first->AddFiles({QString::fromStdString(road.string())});
    ASSERT_TRUE(first->btnOKClick());
    ASSERT_EQ(Count("wgheaders"), 3);
    ASSERT_EQ(Count("queuedata"), 0);

    auto w = Open();
    w->rbQueue->setChecked(true);
    w->AddFiles({QString::fromStdString(road.string())});
    ASSERT_TRUE(w->btnOKClick());
    EXPECT_EQ(Column("select MessageID from queuedata order by MessageID"),
              (std::vector<std::string>{"<a1@road>", "<b1@road>", "<c1@road>"}));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_NE(prompts->shown[0].content.find(
                  "0 messages imported, 3 queued, 3 already imported (Imported Messages (3, 3 queued))"),
              std::string::npos)
        << prompts->shown[0].content;
}

INSTANTIATE_TEST_SUITE_P(Engines, NzbImportWindowTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
