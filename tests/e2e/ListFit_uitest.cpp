// Every list of the running program (this process, offscreen, the program's
// own registrations) at the default list fonts and at 16 points, on a data
// folder with a news server, a workgroup with the headers of the test INN,
// a waiting job and a downloaded file: no header caption and no cell of a
// column with bounded values (dates, sizes, counts, states, paths of the
// save folder) is cut, by the font's own metrics, and rows and headers are
// as high as their fonts. Widths the user set stay through a change of font.
// The Servers view keeps its columns in view through a restart.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "InProcessRoad.h"
#include "appearance/ui/MainLook.h"
#include "core/base/DateTime.h"
#include "core/ui/ColumnFit.h"
#include "messages/ListSort.h"
#include "queue/ui/QueueModel.h"
#include "services/CommandNames.h"
#include "services/Folders.h"
#include "services/ui/ShellHost.h"
#include "settings/Settings.h"
#include "shell/UiTestSupport.h"

namespace cvp {
namespace {

// A list of the program and what of it must be read whole.
struct ListCase {
    const char* form;              // the view that holds it
    const char* tree;              // the list
    std::set<int> freeText;        // columns of free text (subjects, names, Message-IDs)
    std::map<int, int> lead = {};  // room a column's drawing takes before its text
    int ruled = -1;                // a column whose width the list font's own rule sets
};

const ListCase kLists[] = {
    {"FrmServers", "tvServers", {}},
    {"FrmWorkgroups", "tvWorkgroups", {0}},
    // The thread column holds pictures and counts; its width is the font
    // size plus 75 from 15 points up.
    {"FrmMessages", "tvMessages", {secThread, secSubject, secFrom, secMessageID}, {}, secThread},
    // The status text stands right of its picture.
    {"FrmQueue", "tvQueue", {qsJob, qsMessageID}, {{qsStatus, 16}}},
    {"FrmDownloadedFiles", "tvDLFiles", {5}},
    {"FrmTrash", "tvTrash", {0, 4}},
    {"FrmAutomation", "tvAutoSettings", {0, 1, 2, 3}},
    {"FrmScheduler", "tvTasks", {0, 1}},
    {kConnectionsFormName, "tvConnections", {1}},
};

// The caption of every shown section is drawn whole: its width against the
// label rectangle the header's style gives (with the sort mark where the
// header shows one), in the header's font and in its viewport's, which the
// header paints with; and the header is as high as those fonts.
void ExpectCaptionsWhole(QHeaderView* h, int ruled) {
    for (int s = 0; s < h->count(); ++s) {
        if (h->isSectionHidden(s) || h->sectionSize(s) == 0 || s == ruled)
            continue;
        const QString caption = h->model()->headerData(s, Qt::Horizontal).toString();
        QStyleOptionHeader opt;
        opt.initFrom(h);
        opt.state |= QStyle::State_Horizontal;
        opt.orientation = Qt::Horizontal;
        opt.rect = QRect(0, 0, h->sectionSize(s), h->height());
        opt.section = s;
        opt.text = caption;
        opt.sortIndicator = h->isSortIndicatorShown() ? QStyleOptionHeader::SortDown : QStyleOptionHeader::None;
        const QRect label = h->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, h);
        for (const QFont& f : {h->font(), h->viewport()->font()}) {
            EXPECT_LE(QFontMetrics(f).horizontalAdvance(caption), label.width())
                << "caption \"" << caption.toStdString() << "\" in " << h->sectionSize(s) << " px at " << f.pointSize()
                << " pt";
            EXPECT_GE(h->height(), QFontMetrics(f).height()) << "header of \"" << caption.toStdString() << "\"";
        }
    }
}

// Every shown cell of a bounded column is drawn whole in its own font (the
// list's, made bold or otherwise by the row), beside its picture, within
// the text margins of the style; every row is as high as its font.
void ExpectCellsWhole(QAbstractItemView* v, const ListCase& c, const QModelIndex& parent, int& seen) {
    QAbstractItemModel* m = v->model();
    QHeaderView* h = ColumnHeader(v);
    const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
    for (int r = 0; r < m->rowCount(parent) && seen < 200; ++r, ++seen) {
        for (int s = 0; s < m->columnCount(parent); ++s) {
            const QModelIndex i = m->index(r, s, parent);
            const QRect rect = v->visualRect(i);
            if (h->isSectionHidden(s) || rect.isEmpty())
                continue;
            QFont font = v->font();
            if (const QVariant f = i.data(Qt::FontRole); f.isValid())
                font = qvariant_cast<QFont>(f).resolve(v->font());
            EXPECT_GE(rect.height(), QFontMetrics(font).height()) << c.tree << " row " << r;
            const QString text = i.data(Qt::DisplayRole).toString();
            if (text.isEmpty() || c.freeText.count(s))
                continue;
            int room = rect.width() - 2 * margin;
            if (auto lead = c.lead.find(s); lead != c.lead.end())
                room -= lead->second;
            if (!qvariant_cast<QIcon>(i.data(Qt::DecorationRole)).isNull())
                room -= (v->iconSize().isValid() ? v->iconSize().width() : 16) + margin;
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(text), room)
                << c.tree << " column " << s << " \"" << text.toStdString() << "\" in " << h->sectionSize(s)
                << " px at " << font.pointSize() << " pt";
        }
        if (auto* tree = qobject_cast<QTreeView*>(v); tree && tree->isExpanded(m->index(r, 0, parent)))
            ExpectCellsWhole(v, c, m->index(r, 0, parent), seen);
    }
}

class ListFit : public test::InProcessRoad {
protected:
    QAbstractItemView* Show(const ListCase& c) {
        if (std::string(c.form) != kConnectionsFormName)
            window->ShowForm(QString::fromLatin1(c.form));
        return window->findChild<QAbstractItemView*>(QString::fromLatin1(c.tree));
    }

    void ExpectEveryListWhole(const std::string& when) {
        for (const ListCase& c : kLists) {
            SCOPED_TRACE(when + ": " + c.tree);
            QAbstractItemView* v = Show(c);
            ASSERT_TRUE(v) << "no list " << c.tree;
            QApplication::processEvents();
            ExpectCaptionsWhole(ColumnHeader(v), c.ruled);
            int seen = 0;
            ExpectCellsWhole(v, c, QModelIndex(), seen);
            v->window()->grab().save(
                QString::fromStdString((ArtefactFolder() / ("listfit_" + when + "_" + c.tree + ".png")).string()));
        }
    }

    // Opens a subscription in the message list and waits for its rows.
    QAbstractItemView* OpenSubscription(int wg, int newsgroupID) {
        QTreeWidgetItem* node = nullptr;
        EXPECT_TRUE(test::WaitFor(
            [&] { return (node = test::FindNavigatorItem(window->tvNavigator, 2, newsgroupID, wg)) != nullptr; },
            10000));
        if (!node)
            return nullptr;
        window->tvNavigator->setCurrentItem(node->parent());
        window->tvNavigator->setCurrentItem(node);
        auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("tvMessages"));
        EXPECT_TRUE(list && test::WaitFor([&] { return list->isVisible() && list->model()->rowCount() > 0; }, 15000));
        return list;
    }
};

TEST_P(ListFit, EveryListReadsWholeAtTheDefaultFontAndAt16Points) {
    const std::string textGroup = inn.NewGroup("ftext");
    const std::string binGroup = inn.NewGroup("fbin");
    const std::string crossGroup = inn.NewGroup("fcross");
    ASSERT_NO_FATAL_FAILURE(PostArticles(textGroup, binGroup, crossGroup));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Holiday archive", {binGroup, textGroup}, "Test INN");
    ASSERT_GT(wg, 0);
    const int binID = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + binGroup + "'"));
    const int textID = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + textGroup + "'"));
    AddWaitingJob();
    // A file saved into the save folder of a user who chose none.
    const fs::path saved = DefaultSaveFolder(DocumentsFolder((dir / "home").c_str())) / "notes-archive.bin";
    gui->ExecRaw("insert into wgattach (HeaderID, FileName, Extension, SavePath, SaveDate) values "
                 "('<saved@x>', 'notes-archive.bin', '.bin', '" +
                 saved.string() + "', " + DateTimeToText(Now()) + ")");
    ASSERT_NO_FATAL_FAILURE(Start({"-autostart"}));
    window->resize(1600, 1000);

    // New headers for the workgroup, through its view's command.
    QTreeWidgetItem* wgNode = nullptr;
    ASSERT_TRUE(test::WaitFor(
        [&] { return (wgNode = test::FindNavigatorItem(window->tvNavigator, 1, wg, kNavWorkgroups)) != nullptr; },
        10000));
    window->tvNavigator->setCurrentItem(wgNode);
    window->ShowForm(QStringLiteral("FrmWorkgroups"));
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuGetNewHeadersSelected")));
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return Count("from wgheaders where NewsgroupID=" + std::to_string(binID)) != "0" &&
                   Count("from wgheaders where NewsgroupID=" + std::to_string(textID)) != "0" &&
                   Count("from queue") == "1";
        },
        30000))
        << ErrorLog();
    window->tvNavigator->expandAll();
    if (auto* tree = window->findChild<QTreeView*>(QStringLiteral("tvWorkgroups")))
        tree->expandAll();
    ASSERT_TRUE(OpenSubscription(wg, binID));
    auto* queue = window->findChild<QTableView*>(QStringLiteral("tvQueue"));
    ASSERT_TRUE(queue);
    window->ShowForm(QStringLiteral("FrmQueue"));
    ASSERT_TRUE(test::WaitFor([&] { return queue->model()->rowCount() == 1; }, 10000));
    ExpectEveryListWhole("default");

    // The user's width of a column.
    queue->horizontalHeader()->resizeSection(qsServer, 333);

    // Every list font at 16 points, as the settings dialog's OK applies it,
    // with the message list open.
    ASSERT_TRUE(OpenSubscription(wg, binID));
    auto s = std::make_shared<Settings>(*CurrentSettings());
    s->ServerFontSize = s->WGFontSize = s->NavFontSize = s->MsgFontSize = s->QueueFontSize = 16;
    PublishSettings(s);
    MainLook* look = MainLook::Of(window.get());
    ASSERT_TRUE(look);
    look->ApplyFonts(*s);
    auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("tvMessages"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->font().pointSize(), 16);
    ExpectEveryListWhole("16pt");
    EXPECT_EQ(queue->horizontalHeader()->sectionSize(qsServer), 333);

    // A list opened afterwards.
    ASSERT_TRUE(OpenSubscription(wg, textID));
    const ListCase& messages = kLists[2];
    SCOPED_TRACE("opened at 16pt");
    ExpectCaptionsWhole(ColumnHeader(list), messages.ruled);
    int seen = 0;
    ExpectCellsWhole(list, messages, QModelIndex(), seen);
    EXPECT_GT(seen, 0);
}

// The Servers view keeps every column in its place, its first one, the
// connections per server, in view: at a start on a data folder with a
// server, after a restart, and after the list was read again while another
// view was on show (as an import of all data reads it).
TEST_P(ListFit, TheServersViewKeepsEveryColumnThroughARestart) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    auto expectEveryColumn = [&](const std::string& when) {
        SCOPED_TRACE(when);
        window->ShowForm(QStringLiteral("FrmServers"));
        QApplication::processEvents();
        auto* tree = window->findChild<QTreeView*>(QStringLiteral("tvServers"));
        ASSERT_TRUE(tree && tree->isVisible());
        QHeaderView* h = tree->header();
        ASSERT_EQ(h->count(), 7);
        for (int c = 0; c < h->count(); ++c) {
            EXPECT_FALSE(h->isSectionHidden(c)) << c;
            EXPECT_EQ(h->visualIndex(c), c);
            EXPECT_GT(h->sectionSize(c), 0) << c;
        }
        ASSERT_EQ(tree->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Connections"));
        EXPECT_EQ(h->offset(), 0);
        EXPECT_EQ(h->sectionViewportPosition(0), 0);
        ASSERT_EQ(tree->model()->rowCount(), 1);
        const QRect cell = tree->visualRect(tree->model()->index(0, 0));
        EXPECT_TRUE(tree->viewport()->rect().contains(cell.center()))
            << cell.x() << " in a viewport " << tree->viewport()->width() << " wide";
        tree->window()->grab().save(
            QString::fromStdString((ArtefactFolder() / ("servers_columns_" + when + ".png")).string()));
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    expectEveryColumn("start");
    ASSERT_NO_FATAL_FAILURE(Quit());
    ASSERT_NO_FATAL_FAILURE(Start());
    expectEveryColumn("restart");
    window->ShowForm(QStringLiteral("FrmWorkgroups"));
    ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::ReloadServerList)));
    expectEveryColumn("read_again_off_view");
}

INSTANTIATE_TEST_SUITE_P(Engines, ListFit, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
