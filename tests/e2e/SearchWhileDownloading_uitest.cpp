// The searches over every workgroup while a download finishes messages
// (offscreen, this process, the program's own registrations and scheduler,
// real workers fetching many small texts from the INN of the test set-up
// into the embedded database): each Header Search and each My Posts lists
// its rows, no search is told the database is locked, and the download
// goes on to its end.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "WindowRoadViews.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/HeaderSearchDialog.h"
#include "services/CommandNames.h"
#include "shell/UiTestSupport.h"

namespace cvp {
namespace {

using test::WaitFor;

class SearchWhileDownloading : public test::InProcessRoad {
protected:
    FrmMessages* Messages() { return qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages"))); }
    // The Message-IDs the list shows (no container, no placeholder), sorted.
    std::vector<std::string> Listed() {
        std::vector<std::string> refs;
        for (const test::ListRow& r : test::MessageRows(Messages()))
            if (!r.Dummy && !r.MessageRef.empty())
                refs.push_back(r.MessageRef);
        std::sort(refs.begin(), refs.end());
        return refs;
    }
    int Retrieved() { return std::stoi(Count("from wgheaders where Retrieved=1")); }
    // The dialogs that said a search's rows could not be read.
    std::vector<std::string> ReadFailures() {
        std::vector<std::string> out;
        for (const std::string& s : prompter->shown)
            if (s != "Would you like to check for updates to Corvane Pro now?")
                out.push_back(s);
        return out;
    }
};

TEST_P(SearchWhileDownloading, EachHeaderSearchAndMyPostsListsItsRowsWhileMessagesAreFinished) {
    constexpr int kArticles = 1500;
    constexpr int kSearches = 8;
    ASSERT_NO_FATAL_FAILURE(PrepareGroup("Busy", "busy", kArticles));
    Exec("update servers set MaxConnections=4");
    std::vector<std::string> all = Column("select MessageRef from wgheaders order by MessageRef");
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kArticles));
    // Every 50th text as one of the user's own posts, as the header import
    // records them.
    std::vector<std::string> own;
    for (std::size_t i = 0; i < all.size(); i += 50) {
        own.push_back(all[i]);
        Query q(*gui);
        q.SQL.Add("insert into trackmsgs (MessageID, DeleteDate, OfInterest) values (:M, :D, 0)");
        q.ParamByName("M").SetString(all[i]);
        q.ParamByName("D").SetDateTime(Now() + 60);
        q.ExecSQL();
    }
    int incompleteAsked = 0;
    ASSERT_EQ(test::QueueSubscriptionRows(*gui, options, wg, ng, incompleteAsked).size(),
              static_cast<std::size_t>(kArticles));
    ASSERT_NO_FATAL_FAILURE(StartActive({"-autostart"}));
    FrmMessages* m = Messages();
    ASSERT_TRUE(m);
    ASSERT_TRUE(WaitFor([&] { return Retrieved() > 0; }, 20000)) << ErrorLog();

    window->CommandAction(QString::fromLatin1(cmd::HeaderSearch))->trigger();
    HeaderSearchDialog* hs = test::ShownWindow<HeaderSearchDialog>();
    ASSERT_TRUE(hs);
    auto* status = hs->findChild<QLabel*>(QStringLiteral("lblStatus"));
    hs->findChild<QLineEdit*>(QStringLiteral("edSearchText"))->setText(QStringLiteral("bulk"));

    auto loaded = [&](const std::vector<std::string>& rows) {
        return WaitFor(
            [&] { return m->isVisible() && m->List().MyPostsView && !m->List().LoadRunning() && Listed() == rows; },
            30000);
    };
    // Searches alternate; those that ended while the download went on are
    // counted.
    int during = 0;
    for (int k = 0; k < kSearches; ++k) {
        SCOPED_TRACE("search " + std::to_string(k));
        if (k % 2 == 0) {
            status->clear();
            hs->btnSearch->click();
            ASSERT_TRUE(WaitFor([&] { return status->text().endsWith(QStringLiteral("found")); }, 30000))
                << status->text().toStdString();
            EXPECT_EQ(status->text().toStdString(), std::to_string(kArticles) + " messages found");
            EXPECT_TRUE(loaded(all)) << Listed().size() << " listed; " << ::testing::PrintToString(ReadFailures());
        } else {
            window->CommandAction(QString::fromLatin1(cmd::MyPosts))->trigger();
            EXPECT_TRUE(loaded(own)) << Listed().size() << " listed; " << ::testing::PrintToString(ReadFailures());
        }
        EXPECT_EQ(ReadFailures(), std::vector<std::string>{});
        if (Retrieved() < kArticles)
            ++during;
    }
    hs->close();
    EXPECT_EQ(during, kSearches) << "the download ended before the searches could run beside it";
    // The download goes on.
    const int after = Retrieved();
    EXPECT_TRUE(WaitFor([&] { return Retrieved() > after; }, 30000)) << after << "\n" << ErrorLog();
    EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, SearchWhileDownloading, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
