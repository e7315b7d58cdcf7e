// A body search that lists a hundred thousand rows in the program's own
// window (offscreen, this process, the program's own registrations and
// cleanup thread, the store filled by its own mbox import): the rows come a
// page at a time, each page one insertion, and a click or a cancel that
// arrives while they come is taken before the next page. A cancel stops the
// listing at once and keeps the rows listed, without saying the search has
// completed; a search that ends while its cancel question is open closes
// the question and says that it has completed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "WindowRoadViews.h"
#include "backup/MboxImport.h"
#include "maintenance/BodySearch.h"
#include "messages/ListSort.h"
#include "messages/ui/BodySearchDialog.h"
#include "messages/ui/FrmMessages.h"
#include "services/CommandNames.h"
#include "services/ui/TaskDialogPrompter.h"
#include "shell/UiTestSupport.h"

namespace cvp {
namespace {

using test::WaitFor;

constexpr int kTexts = 100'000;
constexpr int kAirships = kTexts / 5;  // the texts that hold "airship" too

class BodySearchListing : public test::InProcessRoad {
protected:
    FrmMessages* Messages() { return qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages"))); }
    std::size_t Listed() { return static_cast<std::size_t>(Messages()->tvMessages->model()->rowCount()); }

    // Every text holds the word, stored by the program's own mbox import.
    void StoreTexts() {
        const fs::path file = dir / "listing.mbox";
        {
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < kTexts; ++i)
                out << "From poster@example.org Mon Jun  2 10:00:00 2025\n"
                    << "From: Poster " << i % 500 << " <poster" << i % 500 << "@example.org>\n"
                    << "Newsgroups: alt.test.listing\nSubject: Listed text " << i
                    << "\nDate: Mon, 02 Jun 2025 10:00:00 +0000\nMessage-ID: <" << i
                    << ".listing@example.org>\n\nA text about the zeppelin, number " << i << "."
                    << (i % 5 == 0 ? " The airship too." : "") << "\n\n";
        }
        const MboxImportResult r = ImportMbox(*gui, file, {});
        ASSERT_EQ(r.stored, static_cast<std::uint64_t>(kTexts));
    }

    // Body Text Search for `word` in every stored text, read one by one,
    // until `listed` rows are listed.
    void StartSearch(const QString& word, std::size_t listed) {
        QAction* search = window->CommandAction(QString::fromLatin1(cmd::BodySearch));
        ASSERT_TRUE(search);
        ASSERT_TRUE(test::WhileOpen<BodySearchDialog>([&] { search->trigger(); },
                                                      [&](BodySearchDialog& d) {
                                                          d.edText->setText(word);
                                                          d.rbScan->setChecked(true);
                                                          auto* box = d.findChild<QDialogButtonBox*>();
                                                          for (QAbstractButton* b : box->buttons())
                                                              if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                                                                  b->click();
                                                      }));
        ASSERT_TRUE(WaitFor([&] { return Listed() >= listed; }, 60000)) << Listed() << " rows listed";
        ASSERT_TRUE(Messages()->List().BodySearchActive);
    }

    // Runs `act` as a click arrives from the window system while rows are
    // listed: behind whatever the window has yet to take. The rows listed
    // before it is taken.
    std::size_t ListedBeforeTaken(const std::function<void()>& act) {
        const std::size_t before = Listed();
        std::size_t taken = static_cast<std::size_t>(-1);
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                taken = Listed();
                act();
            },
            Qt::QueuedConnection);
        EXPECT_TRUE(WaitFor([&] { return taken != static_cast<std::size_t>(-1); }, 60000));
        return taken - before;
    }

    void ClickRow(int row) {
        QTableView* t = Messages()->tvMessages;
        test::SystemClick(t->viewport(), Qt::LeftButton, t->visualRect(t->model()->index(row, secLines)).center());
    }
    void ClickRefresh() { ASSERT_TRUE(test::ClickToolbarItem(Messages()->mnuRefresh)); }

    // A task dialog on show whose instruction is `instruction`.
    static TaskDialogWindow* ShownDialog(const QString& instruction) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TaskDialogWindow*>(w); d && d->isVisible())
                for (QLabel* l : d->findChildren<QLabel*>())
                    if (l->text() == instruction)
                        return d;
        return nullptr;
    }

    // The pages the window inserted since the last search began, and
    // whether it reset its rows meanwhile.
    std::vector<int> inserted;
    int resets = 0;
    void WatchTheModel() {
        QAbstractItemModel* model = Messages()->tvMessages->model();
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex&, int first, int last) { inserted.push_back(last - first + 1); });
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
    }
};

TEST_P(BodySearchListing, AHundredThousandRowsComeAPageAtATimeBetweenTheUsersClicks) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(StoreTexts());
    prompter->answers["Cancel current search?"] = kResultYes;
    std::size_t listedAtCancel = 0;
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_TRUE(Messages());
    WatchTheModel();

    // A click on a row while the rows come: taken before the next page,
    // shown, and it stays selected as more rows come.
    ASSERT_NO_FATAL_FAILURE(StartSearch(QStringLiteral("zeppelin"), 4 * kFoundPageRows));
    resets = 0;
    inserted.clear();
    EXPECT_LE(ListedBeforeTaken([&] { ClickRow(3); }), kFoundPageRows);
    ASSERT_TRUE(WaitFor([&] { return !test::PreviewText(Messages()).empty(); }, 10000));
    EXPECT_EQ(Messages()->List().FocusedRow(), 3);
    const std::size_t clicked = Listed();
    ASSERT_TRUE(WaitFor([&] { return Listed() >= clicked + 2 * kFoundPageRows; }, 60000));
    ASSERT_TRUE(Messages()->List().BodySearchActive);
    EXPECT_EQ(Messages()->tvMessages->currentIndex().row(), 3);
    EXPECT_TRUE(Messages()->List().Rows().Selected(3));
    EXPECT_EQ(Messages()->List().Rows().SelectedCount(), 1u);

    // Refresh asks to cancel; Yes stops the listing at once, keeping the
    // rows listed: nothing comes after it, and no completion is said.
    const std::size_t shown = prompter->shown.size();
    EXPECT_LE(ListedBeforeTaken([&] {
                  ClickRefresh();
                  listedAtCancel = Listed();
              }),
              kFoundPageRows);
    ASSERT_EQ(std::vector<std::string>(prompter->shown.begin() + static_cast<std::ptrdiff_t>(shown),
                                       prompter->shown.end()),
              (std::vector<std::string>{"Cancel current search?", "Your search has been cancelled..."}));
    EXPECT_FALSE(Messages()->List().BodySearchActive);
    EXPECT_GT(listedAtCancel, clicked);
    EXPECT_LT(listedAtCancel, static_cast<std::size_t>(kTexts));
    // What the search thread had on its way reaches no list.
    QTest::qWait(500);
    EXPECT_EQ(Listed(), listedAtCancel);
    EXPECT_EQ(Messages()->List().Rows().size(), listedAtCancel);
    EXPECT_EQ(Messages()->List().MessageCount, listedAtCancel);
    EXPECT_EQ(std::count(prompter->shown.begin(), prompter->shown.end(), "Your search has been completed"), 0);
    // One insertion a page, none more than a page, the rows never reset.
    EXPECT_EQ(resets, 0);
    ASSERT_FALSE(inserted.empty());
    EXPECT_LE(*std::max_element(inserted.begin(), inserted.end()), static_cast<int>(kFoundPageRows));

    // Another search, its cancel asked by the window's own question, which
    // stays open while the rows come: the search ends by itself, the
    // question closes, and the search says it has completed, every row
    // listed.
    SetPrompter(std::make_shared<QtPrompter>());
    ASSERT_NO_FATAL_FAILURE(StartSearch(QStringLiteral("airship"), kFoundPageRows));
    bool asked = false, completed = false, questionOpenAtTheEnd = false;
    std::size_t listedWhileAsked = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!asked && ShownDialog(QStringLiteral("Cancel current search?"))) {
            asked = true;
            listedWhileAsked = Listed();
        }
        if (TaskDialogWindow* done = ShownDialog(QStringLiteral("Your search has been completed"));
            done && !completed) {
            completed = true;
            questionOpenAtTheEnd = ShownDialog(QStringLiteral("Cancel current search?")) != nullptr;
            done->ButtonFor(kResultOK)->click();
        }
    });
    watch.start();
    ListedBeforeTaken([&] { ClickRefresh(); });
    ASSERT_TRUE(WaitFor([&] { return completed; }, 120000)) << Listed() << " rows listed";
    watch.stop();
    SetPrompter(prompter);
    EXPECT_TRUE(asked);
    EXPECT_LT(listedWhileAsked, static_cast<std::size_t>(kAirships));
    EXPECT_FALSE(questionOpenAtTheEnd);
    EXPECT_EQ(ShownDialog(QStringLiteral("Cancel current search?")), nullptr);
    EXPECT_FALSE(Messages()->List().BodySearchActive);
    EXPECT_EQ(Listed(), static_cast<std::size_t>(kAirships));
    EXPECT_EQ(Messages()->List().MessageCount, static_cast<std::size_t>(kAirships));
}

INSTANTIATE_TEST_SUITE_P(Engines, BodySearchListing, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
