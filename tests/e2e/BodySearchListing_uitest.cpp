// A body search that lists a hundred thousand rows in the program's own
// window (offscreen, this process, the program's own registrations and
// cleanup thread, the store filled by its own mbox import): the rows come a
// page at a time, each page one insertion, and a click or a cancel that
// arrives while they come is taken before the next page. A cancel stops the
// listing at once and keeps the rows listed, without saying the search has
// completed; a search that ends while its cancel question is open closes
// the question and says that it has completed. A quick filter holds for
// every page that comes after it, and a search that ends behind a box the
// user has yet to close says so once that box is closed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHeaderView>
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
#include "messages/ui/MessageListModel.h"
#include "services/CommandNames.h"
#include "services/ui/TaskDialogPrompter.h"
#include "shell/UiTestSupport.h"

namespace cvp {
namespace {

using test::WaitFor;

constexpr int kTexts = 100'000;
constexpr int kAirships = kTexts / 5;  // the texts that hold "airship" too
bool IsBalloon(int i) { return i % 9 == 0; }

class BodySearchListing : public test::InProcessRoad {
protected:
    FrmMessages* Messages() { return qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages"))); }
    std::size_t Listed() { return static_cast<std::size_t>(Messages()->tvMessages->model()->rowCount()); }

    // Every text holds the word, stored by the program's own mbox import.
    void StoreTexts(int texts = kTexts) {
        const fs::path file = dir / "listing.mbox";
        {
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < texts; ++i)
                out << "From poster@example.org Mon Jun  2 10:00:00 2025\n"
                    << "From: Poster " << i % 500 << " <poster" << i % 500 << "@example.org>\n"
                    << "Newsgroups: alt.test.listing\nSubject: Listed text " << i << (IsBalloon(i) ? " balloon" : "")
                    << "\nDate: Mon, 02 Jun 2025 10:00:00 +0000\nMessage-ID: <" << i
                    << ".listing@example.org>\n\nA text about the zeppelin, number " << i << "."
                    << (i % 5 == 0 ? " The airship too." : "") << "\n\n";
        }
        const MboxImportResult r = ImportMbox(*gui, file, {});
        ASSERT_EQ(r.stored, static_cast<std::uint64_t>(texts));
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
    void ClickHeader(int section) {
        QHeaderView* h = Messages()->tvMessages->horizontalHeader();
        test::SystemClick(h->viewport(), Qt::LeftButton,
                          QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
    }

    // The quick filter applied as the user does: the text, then Enter.
    QLineEdit* QuickBox() { return Messages()->findChild<QLineEdit*>(QStringLiteral("edtQuickFilter")); }
    void ApplyQuickFilter(const QString& text) {
        QLineEdit* box = QuickBox();
        ASSERT_TRUE(box);
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Status panel 0 (the counts).
    std::string Panel0() {
        auto* label = window->findChild<QLabel*>(QStringLiteral("StatusBarMainText0"));
        return label ? label->text().toStdString() : "<no panel>";
    }
    static std::string Counts(int messages, int unread) {
        return std::to_string(messages) + " Messages, " + std::to_string(unread) + " Unread";
    }
    // The subjects of the rows on show that do not end in "balloon".
    std::vector<std::string> ShownWithoutBalloon() {
        std::vector<std::string> odd;
        const MessageList& rows = Messages()->List().Rows();
        for (std::uint32_t r : Messages()->Model()->Projection())
            if (!rows.Subject(r).ends_with(" balloon"))
                odd.emplace_back(rows.Subject(r));
        return odd;
    }
    // Whether `done` came true within `ms`, the window taking what comes
    // as soon as it comes, as the program's own loop does (a page at a
    // time, however small).
    static bool Until(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        QTimer tick;
        tick.start(20);
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    bool SearchEnded() {
        return Until([&] { return !Messages()->List().BodySearchActive; }, 120000);
    }
    // Waits until the search has listed `rows` rows, shown or not.
    void WaitUntilListed(std::size_t rows) {
        ASSERT_TRUE(Until([&] { return Messages()->List().Rows().size() >= rows; }, 60000))
            << Messages()->List().Rows().size() << " rows listed";
        ASSERT_TRUE(Messages()->List().BodySearchActive);
    }
    // Task dialogs on show.
    static int ShownDialogs() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TaskDialogWindow*>(w) && w->isVisible())
                ++n;
        return n;
    }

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

// A quick filter applied between two pages holds for every page after it:
// the rows on show and the counts are what it holds over the whole answer.
// Left in force, it holds for the next search from its first page; cleared
// while the pages still come, the rows it hid come back, and so do the
// pages after it.
TEST_P(BodySearchListing, AQuickFilterHoldsForEveryPageThatComesAfterIt) {
    // Airships for several pages; those whose subject ends in "balloon"
    // (every ninth text has it) are every forty-fifth text.
    constexpr int kTextsHere = 50'000, kAirshipsHere = kTextsHere / 5, kAirshipBalloons = (kTextsHere + 44) / 45;
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(StoreTexts(kTextsHere));
    // Every text is unread: each row on show counts as unread too.
    ASSERT_EQ(One("select count(*) from wgheaders where IsRead=0"), std::to_string(kTextsHere));
    // A filter applied while the rows come asks whether to cancel the
    // search: No, it goes on.
    prompter->answers["Cancel the current search?"] = kResultNo;
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_TRUE(Messages());
    ASSERT_TRUE(QuickBox());

    ASSERT_NO_FATAL_FAILURE(StartSearch(QStringLiteral("airship"), 2 * kFoundPageRows));
    std::size_t listedAtFilter = 0;
    EXPECT_LE(ListedBeforeTaken([&] {
                  listedAtFilter = Messages()->List().Rows().size();
                  ApplyQuickFilter(QStringLiteral("balloon"));
              }),
              kFoundPageRows);
    EXPECT_LT(listedAtFilter, static_cast<std::size_t>(kAirshipsHere) / 2);
    EXPECT_TRUE(ShownWithoutBalloon().empty());
    ASSERT_TRUE(SearchEnded()) << Messages()->List().Rows().size() << " rows listed";
    EXPECT_EQ(Messages()->List().Rows().size(), static_cast<std::size_t>(kAirshipsHere));
    EXPECT_EQ(Listed(), static_cast<std::size_t>(kAirshipBalloons));
    const std::vector<std::string> odd = ShownWithoutBalloon();
    EXPECT_TRUE(odd.empty()) << odd.size() << " rows without the word, the first " << odd.front();
    EXPECT_EQ(Panel0(), Counts(kAirshipBalloons, kAirshipBalloons));
    EXPECT_EQ(std::count(prompter->shown.begin(), prompter->shown.end(), "Your search has been completed"), 1);

    // The filter stays in force for the next search, from its first page.
    ASSERT_NO_FATAL_FAILURE(StartSearch(QStringLiteral("airship"), 1));
    ASSERT_NO_FATAL_FAILURE(WaitUntilListed(2 * kFoundPageRows));
    EXPECT_TRUE(ShownWithoutBalloon().empty());
    EXPECT_LT(Listed(), Messages()->List().Rows().size() / 2);
    // Cleared while the pages come: every row listed comes back at once,
    // and the later pages are shown whole.
    std::size_t listedAtClear = 0;
    ListedBeforeTaken([&] {
        listedAtClear = Messages()->List().Rows().size();
        ASSERT_TRUE(test::ClickToolbarItem(Messages()->findChild<QAction*>(QStringLiteral("mnuClearQuickFilter"))));
        EXPECT_EQ(Listed(), Messages()->List().Rows().size());
    });
    EXPECT_LT(listedAtClear, static_cast<std::size_t>(kAirshipsHere));
    EXPECT_TRUE(QuickBox()->text().isEmpty());
    ASSERT_TRUE(SearchEnded());
    EXPECT_EQ(Listed(), static_cast<std::size_t>(kAirshipsHere));
    EXPECT_EQ(Panel0(), Counts(kAirshipsHere, kAirshipsHere));
}

// A click on a header while the rows come says that they cannot be sorted;
// a search that ends while that box is open says that it has completed once
// the box is closed, not over it: one box at a time.
TEST_P(BodySearchListing, ASearchThatEndsBehindARefusedSortSaysSoOnceThatBoxIsClosed) {
    // Airships for a few pages more than the click waits for.
    constexpr int kTextsHere = 20'000;
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(StoreTexts(kTextsHere));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_TRUE(Messages());
    SetPrompter(std::make_shared<QtPrompter>());
    ASSERT_NO_FATAL_FAILURE(StartSearch(QStringLiteral("airship"), kFoundPageRows));

    const QString refusal = QStringLiteral("Body search results cannot be sorted...");
    const QString completion = QStringLiteral("Your search has been completed");
    bool refused = false, endedBehindIt = false, completionOverIt = false, completed = false;
    int mostShown = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        mostShown = std::max(mostShown, ShownDialogs());
        if (TaskDialogWindow* box = ShownDialog(refusal)) {
            refused = true;
            // Left open until the search has ended behind it.
            if (Messages()->List().BodySearchActive)
                return;
            endedBehindIt = true;
            completionOverIt = completionOverIt || ShownDialog(completion) != nullptr;
            box->ButtonFor(kResultOK)->click();
            return;
        }
        if (TaskDialogWindow* done = ShownDialog(completion)) {
            completed = true;
            done->ButtonFor(kResultOK)->click();
        }
    });
    watch.start();
    ListedBeforeTaken([&] { ClickHeader(secDate); });
    ASSERT_TRUE(Until([&] { return completed; }, 120000)) << Listed() << " rows listed";
    watch.stop();
    SetPrompter(prompter);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(endedBehindIt);
    EXPECT_FALSE(completionOverIt);
    EXPECT_EQ(mostShown, 1);
    EXPECT_EQ(ShownDialogs(), 0);
    EXPECT_EQ(Listed(), static_cast<std::size_t>(kTextsHere / 5));
}

INSTANTIATE_TEST_SUITE_P(Engines, BodySearchListing, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
