// The Body Text Search window: it hands the text, the scope and the mode to
// the housekeeping thread's hook, empties the list first, and refuses an
// empty text or a second search while one runs.
#include "messages/ui/BodySearchDialog.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "messages/BodySearchHook.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::SchemaDbTest;

struct Started {
    std::string text;
    int wg = -9, ng = -9;
    bool fullText = false;
};

class BodySearchDialogTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from workgroups");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (4, 'Films', 0, '', 0)");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (5, 'Saved', 1, '', 0)");
        Exec("insert into workgrpdtl (WorkgroupID, NewsGroupID, Expiry, MessageLow, MessageHigh, LastHeader, "
             "LastMessageID, HideShow) values (4, 40, 7, '0', '0', '0', '', '')");
        BodySearchHook hook;
        hook.Start = [this](const std::string& text, int wg, int ng, bool fullText) {
            started.push_back({text, wg, ng, fullText});
            active = true;
        };
        hook.Cancel = [this] { active = false; };
        hook.Active = [this] { return active; };
        SetBodySearchHook(hook);
    }
    void TearDown() override {
        SetBodySearchHook({});
        SchemaDbTest::TearDown();
    }
    std::unique_ptr<BodySearchDialog> Dialog() {
        BodySearchDialog::Env env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.BeginList = [this](const std::string& title) { titles.push_back(title); };
        return std::make_unique<BodySearchDialog>(env);
    }

    std::vector<Started> started;
    std::vector<std::string> titles;
    bool active = false;
};

TEST_P(BodySearchDialogTest, TheRequestCarriesTextScopeAndMode) {
    auto d = Dialog();
    // All, the workgroup, its subscription; no folder, no Trash.
    ASSERT_EQ(d->cbScope->count(), 3);
    struct Case {
        int scopeIndex;
        bool scan;
        int wg, ng;
    };
    for (const Case& c : std::vector<Case>{{0, false, 0, 0}, {1, true, 4, 0}, {2, false, 4, 40}}) {
        active = false;
        d->edText->setText("  Big Buck Bunny ");
        d->cbScope->setCurrentIndex(c.scopeIndex);
        (c.scan ? d->rbScan : d->rbFullText)->setChecked(true);
        ASSERT_TRUE(d->StartSearch());
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back().text, "Big Buck Bunny");
        EXPECT_EQ(started.back().wg, c.wg);
        EXPECT_EQ(started.back().ng, c.ng);
        EXPECT_EQ(started.back().fullText, !c.scan);
    }
    EXPECT_EQ(titles.size(), 3u);
}

TEST_P(BodySearchDialogTest, AnEmptyTextOrARunningSearchIsRefused) {
    auto d = Dialog();
    d->edText->setText("   ");
    EXPECT_FALSE(d->StartSearch());
    EXPECT_FALSE(d->lblStatus->text().isEmpty());
    d->edText->setText("word");
    ASSERT_TRUE(d->StartSearch());
    EXPECT_FALSE(d->StartSearch());
    EXPECT_EQ(started.size(), 1u);
    EXPECT_TRUE(BodySearchRequested());
    CancelBodySearchRequest();
    EXPECT_FALSE(BodySearchRequested());
    EXPECT_TRUE(d->StartSearch());
    EXPECT_EQ(titles, (std::vector<std::string>{"Body Text Search: word", "Body Text Search: word"}));

    SetBodySearchHook({});
    active = false;
    EXPECT_FALSE(d->StartSearch());
}

std::string EngineName(const ::testing::TestParamInfo<Engine>& i) { return i.param == Engine::ADS ? "SQLite" : "MariaDB"; }

// A pasted text is taken whole: up to the characters a body search takes
// (counted as characters, not bytes) it is searched as pasted; a longer one
// stays in the box, the window says how long it is and what it takes, and
// nothing starts until it is shortened.
TEST_P(BodySearchDialogTest, APastedTextIsSearchedWholeOrSaidToBeTooLong) {
    auto d = Dialog();
    auto text = [](int characters) {
        std::string t;
        for (int k = 0; t.size() < static_cast<std::size_t>(characters) * 2; ++k)
            t += "Stra\u00DFe " + std::to_string(k % 10) + " ";
        QString q = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())).left(characters - 1);
        return q + QStringLiteral("x");
    };
    struct Case {
        int characters;
        bool taken;
    };
    for (const Case c : {Case{300, true}, Case{kMaxBodySearchText, true}, Case{kMaxBodySearchText + 1, false}}) {
        SCOPED_TRACE(c.characters);
        active = false;
        const std::size_t before = started.size();
        const QString pasted = text(c.characters);
        ASSERT_EQ(pasted.toUcs4().size(), c.characters);
        d->edText->clear();
        QGuiApplication::clipboard()->setText(pasted);
        d->edText->paste();
        EXPECT_EQ(d->edText->text(), pasted);
        EXPECT_EQ(d->StartSearch(), c.taken);
        if (c.taken) {
            ASSERT_EQ(started.size(), before + 1);
            EXPECT_EQ(started.back().text, pasted.toStdString());
            EXPECT_TRUE(d->lblStatus->text().isEmpty()) << d->lblStatus->text().toStdString();
        } else {
            EXPECT_EQ(started.size(), before);
            EXPECT_EQ(d->lblStatus->text().toStdString(),
                      "The text is " + std::to_string(c.characters) + " characters long; a body search takes up to " +
                          std::to_string(kMaxBodySearchText) + ". Shorten it to search.");
        }
    }
    // Shortened, it searches.
    d->edText->backspace();
    EXPECT_TRUE(d->lblStatus->text().isEmpty());
    EXPECT_TRUE(d->StartSearch());
    EXPECT_EQ(started.back().text, text(kMaxBodySearchText + 1).chopped(1).trimmed().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Engines, BodySearchDialogTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
