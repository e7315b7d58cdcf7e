// The outbox window offscreen on both engines with a scripted prompter.
#include "support/SchemaDb.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "core/base/Prompter.h"
#include "engine/EngineViews.h"
#include "posting/ui/RegisterPostingUi.h"
#include "services/ui/ShellRegistry.h"
#include "messages/MessageCommands.h"
#include "posting/OutboxWriter.h"
#include "posting/ui/ComposeWindow.h"
#include "posting/ui/FrmOutbox.h"

namespace cvp {
namespace {

// Saves a picture of the widget as a PNG in the folder named by CVP_SHOTS. With the variable unset
// or empty it returns at once, so an ordinary run leaves no pictures behind.
void Shot(QWidget& w, const char* name) {
    const QByteArray folder = qgetenv("CVP_SHOTS");
    if (folder.isEmpty())
        return;
    w.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(name) + ".png");
}

// Gives the window a database with servers 1 and 2, a prompter that plays scripted answers, and an
// OutboxEnv whose callbacks record what the window asked for. Tests then compare the tables, wakes
// and composed with what was clicked.
class OutboxWindowTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        test::SchemaDbTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the inserts would still run on a half-built fixture.
        if (HasFatalFailure())
            return;
        Exec("insert into servers (ServerID,ServerName,ServerAddr) values (1,'news.example.com','a')");
        Exec("insert into servers (ServerID,ServerName,ServerAddr) values (2,'other.example.net','b')");
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
    }
    void TearDown() override { SetPrompter(nullptr); }

    // Stores an article the way the program does, with its queue job, and returns the outbox key.
    // The text fields all differ, so a swapped field shows up in the compose request of the edit
    // test.
    std::int64_t Store(int server, const std::string& subject, const std::string& body = "Hello\r\n") {
        OutboxMessage m;
        m.Sender = "jane@example.com";
        m.Identity = "Jane Roe";
        m.Organization = "Org";
        m.ReplyTo = "reply@example.com";
        m.ServerID = server;
        m.Newsgroups = "cvp.test,cvp.misc";
        m.ReferList = "<a@x> <b@x>";
        m.FollowUp = "cvp.misc";
        m.NoArchive = 1;
        m.ProfileID = 9;
        m.Charset = 0;
        m.Codepage = 1252;
        return StoreOutboxArticle(*conn, m, subject, body, 10);
    }
    // The callbacks capture the fixture, so a window built with this environment must not outlive
    // it. The tests keep their windows as locals for that reason.
    OutboxEnv Env() {
        OutboxEnv env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.QueueEvent = [this] { ++wakes; };
        env.OpenCompose = [this](const ComposeRequest& r) { composed.push_back(r); };
        return env;
    }
    // Returns the prompts shown since the last call and empties the list, so each check sees its
    // own step. A bare call just drops what earlier steps showed.
    std::vector<std::string> Instructions() {
        std::vector<std::string> out;
        for (const auto& d : prompter->shown)
            out.push_back(d.instruction);
        prompter->shown.clear();
        return out;
    }
    // Must be called before the click that asks. In the resend dialog radio 200 means send now and
    // 201 means edit first.
    void Answer(int result, int radio = 0) { prompter->answers.push_back({result, radio, false}); }
    // A job is tied to its outbox row through ArticleIndex, which holds the row's MsgID.
    std::int64_t Jobs(std::int64_t id) {
        return Count("queue", "ArticleIndex='" + std::to_string(id) + "'");
    }

    std::shared_ptr<ScriptedPrompter> prompter;
    int wakes = 0;
    std::vector<ComposeRequest> composed;
};

// No answers are scripted here: each command must stop at a notice before it asks anything, giving
// three notices for three calls.
TEST_P(OutboxWindowTest, AnEmptyOutboxRefusesEveryCommand) {
    FrmOutbox w(Env());
    w.show();
    EXPECT_EQ(w.windowTitle(), "Corvane Pro - Outbox");
    EXPECT_TRUE(w.btnView->isDefault());
    w.btnViewClick();
    w.btnResendClick();
    w.btnDeleteClick();
    EXPECT_EQ(Instructions(), std::vector<std::string>(3, "There are no messages in the Outbox"));
}

// One window is carried through all the steps, so each step starts from the rows, jobs and
// selection the one before it left.
TEST_P(OutboxWindowTest, RowsResendDeleteAndRefresh) {
    const auto failed = Store(1, "refused post");
    // SetUp adds no server 5, so this row points at a server that does not exist.
    const auto hidden = Store(5, "server gone");
    const auto sent = Store(1, "abc", "d\n");
    const auto waiting = Store(2, "waiting post");
    std::vector<std::int64_t> parts;
    for (int i = 1; i <= 3; ++i)
        parts.push_back(Store(1, "file.bin (" + std::to_string(i) + "/3)"));
    // Makes the first row look refused by its server: the job stays in the queue with Error set,
    // and ErrCondition supplies the text after the dash.
    Exec("update queue set Error=1, ErrCondition='441-Postings to \"cvp.test\" are not allowed here' "
         "where ArticleIndex='" + std::to_string(failed) + "'");
    // A sent message has no job left and a DateSent, so both are set by hand.
    Exec("delete from queue where ArticleIndex='" + std::to_string(sent) + "'");
    Exec("update outbox set DateSent='2026-12-15 14:05:00' where MsgID=" + std::to_string(sent));

    FrmOutbox w(Env());
    w.resize(700, 520);
    w.show();
    const auto& rows = w.Model->Rows();
    ASSERT_EQ(rows.size(), 6u);  // the gone server's row is left out; one row per part
    for (const auto& r : rows)
        EXPECT_NE(r.MsgID, hidden);
    // The three escaped bytes are the UTF-8 form of an en dash.
    EXPECT_EQ(SentCellText(rows[0]), "Not Sent \xE2\x80\x93 441-Postings to \"cvp.test\" are not allowed here");
    EXPECT_EQ(SentCellText(rows[1]), "Tue, 12/15/2026 2:05 pm");
    EXPECT_EQ(SentCellText(rows[2]), "Not Sent");
    const int h = QFontMetrics(w.grdOutbox->font()).height() + 4;
    EXPECT_EQ(OutboxDelegate::CellText(rows[0], QPoint(400, 1 * h + 4), h).toStdString(),
              "Sent: Not Sent \xE2\x80\x93 441-Postings to \"cvp.test\" are not allowed here");
    EXPECT_EQ(OutboxDelegate::CellText(rows[0], QPoint(10, 4), h), "Server: news.example.com");
    EXPECT_EQ(OutboxDelegate::CellText(rows[0], QPoint(10, 2 * h + 4), h), "Subject: refused post");
    QTest::qWait(50);
    Shot(w, "outbox");

    // View shows the body.
    std::string viewed;
    // Stands in for the real viewer, which would otherwise open on the click.
    w.RunMessageViewer = [&](const OutboxRow& r) { viewed = r.Body; };
    w.SelectRow(1);
    w.btnViewClick();
    EXPECT_EQ(viewed, "d\n");

    // Resend now of a sent row queues once; twice is still once.
    Answer(kResultOK, 200);
    w.btnResendClick();
    EXPECT_EQ(Jobs(sent), 1);
    // The stored job was deleted above, so this Bytes value was worked out by the resend itself.
    EXPECT_EQ(One("select Bytes from queue where ArticleIndex='" + std::to_string(sent) + "'"), "16");
    EXPECT_EQ(wakes, 1);
    Instructions();
    Answer(kResultOK, 200);
    // The job from the first resend is still waiting, so this one ends in a notice and wakes
    // nobody.
    w.btnResendClick();
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"Resend selected message from Outbox?",
                                                        "Message is queued to send"}));
    EXPECT_EQ(Jobs(sent), 1);
    EXPECT_EQ(wakes, 1);
    // Cancel does nothing.
    Answer(kResultCancel, 200);
    // The answer still carries radio 200, which shows that the Cancel result outweighs the chosen
    // option.
    w.btnResendClick();
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Resend selected message from Outbox?"});

    // The refused row: Resend now runs its job again, still one.
    w.SelectRow(0);
    Answer(kResultOK, 200);
    // This row still has its failed job, so the resend clears Error on it and adds no second one.
    w.btnResendClick();
    EXPECT_EQ(Jobs(failed), 1);
    EXPECT_EQ(One("select Error from queue where ArticleIndex='" + std::to_string(failed) + "'"), "0");
    EXPECT_EQ(w.Selected()->MsgID, failed);
    EXPECT_EQ(SentCellText(*w.Selected()), "Not Sent");

    // A waiting row cannot be deleted.
    Instructions();
    w.SelectRow(2);
    // No answer is scripted, because the refusal comes before any question.
    w.btnDeleteClick();
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Message is queued to send"});
    EXPECT_EQ(Count("outbox", "MsgID=" + std::to_string(waiting)), 1);

    // A refresh keeps the row; a delete lands on the first.
    w.SelectRow(4);
    const auto kept = w.Selected()->MsgID;
    Exec("update outbox set DateSent='2026-12-15 09:00:00' where MsgID=" + std::to_string(parts[0]));
    w.Refresh();
    EXPECT_EQ(w.Selected()->MsgID, kept);
    // A waiting job would block the delete, as shown above; marking it failed lets the delete go
    // through and take the job along.
    Exec("update queue set Error=1 where ArticleIndex='" + std::to_string(kept) + "'");
    w.Refresh();
    Answer(kResultYes);
    w.btnDeleteClick();
    EXPECT_EQ(Count("outbox", "MsgID=" + std::to_string(kept)), 0);
    EXPECT_EQ(Jobs(kept), 0);
    EXPECT_EQ(w.grdOutbox->currentIndex().row(), 0);
    EXPECT_EQ(w.Model->rowCount(), 5);
}

TEST_P(OutboxWindowTest, EditBeforeSendingOpensTheComposeWindowWithTheRow) {
    const auto id = Store(2, "edit me", "line 1\r\nline 2\r\n");
    FrmOutbox w(Env());
    w.show();
    Answer(kResultOK, 201);
    w.btnResendClick();
    // Fatal on purpose, since composed[0] below needs an element.
    ASSERT_EQ(composed.size(), 1u);
    const ComposeRequest& r = composed[0];
    EXPECT_EQ(r.SendMode, "RESEND");
    EXPECT_EQ(r.ServerID, 2);
    // Store passes just the number 2, so the name has been looked up in servers.
    EXPECT_EQ(r.ServerName, "other.example.net");
    EXPECT_EQ(r.Newsgroups, "cvp.test,cvp.misc");
    EXPECT_EQ(r.Subject, "edit me");
    EXPECT_EQ(r.Body, "line 1\r\nline 2\r\n");
    EXPECT_EQ(r.ReferList, "<a@x> <b@x>");
    EXPECT_EQ(r.FollowUp, "cvp.misc");
    EXPECT_TRUE(r.NoArchive);
    EXPECT_EQ(r.ProfileID, 9);
    EXPECT_EQ(r.Codepage, 1252);
    EXPECT_EQ(r.Sender, "jane@example.com");
    EXPECT_EQ(r.Identity, "Jane Roe");
    EXPECT_EQ(r.Organization, "Org");
    EXPECT_EQ(r.ReplyTo, "reply@example.com");
    EXPECT_EQ(Jobs(id), 1);  // nothing queued by the window itself
    EXPECT_EQ(wakes, 0);
}

// The window offers its refresh to the engine while it is shown and withdraws it when closed or
// destroyed.
TEST_P(OutboxWindowTest, TheSchedulersRefreshReachesTheOpenWindowOnly) {
    Store(1, "one");
    const auto two = Store(1, "two");
    EXPECT_FALSE(CurrentEngineViewSinks().RefreshOutbox);
    {
        FrmOutbox w(Env());
        w.show();
        w.SelectRow(1);
        ASSERT_TRUE(CurrentEngineViewSinks().RefreshOutbox);
        // Changes the table behind the window's back, one new row and one changed row, so the
        // refresh has both to pick up.
        Store(2, "three");
        Exec("update outbox set DateSent='2026-12-15 10:00:00' where MsgID=" + std::to_string(two));
        CurrentEngineViewSinks().RefreshOutbox();
        EXPECT_EQ(w.Model->rowCount(), 3);
        EXPECT_EQ(w.Selected()->MsgID, two);
        EXPECT_TRUE(w.Selected()->DateSent.has_value());
        // A refresh that fails stays in the window.
        Exec(GetParam() == Engine::ADS ? "alter table outbox rename to outbox_away"
                                       : "rename table outbox to outbox_away");
        // With the outbox table renamed away the refresh cannot read it, yet the exception must
        // not reach the caller.
        EXPECT_NO_THROW(CurrentEngineViewSinks().RefreshOutbox());
        Exec(GetParam() == Engine::ADS ? "alter table outbox_away rename to outbox"
                                       : "rename table outbox_away to outbox");
        // A command whose statement fails is reported, not thrown.
        Exec(GetParam() == Engine::ADS ? "alter table queue rename to queue_away"
                                       : "rename table queue to queue_away");
        prompter->shown.clear();
        Answer(kResultOK, 200);
        // Goes through the button's signal, as a user's click does, where the other steps call the
        // handler directly. The question comes before the failing statement, so an answer is still
        // needed.
        EXPECT_NO_THROW(w.btnResend->click());
        Exec(GetParam() == Engine::ADS ? "alter table queue_away rename to queue"
                                       : "rename table queue_away to queue");
        EXPECT_EQ(Instructions(), (std::vector<std::string>{"Resend selected message from Outbox?",
                                                            "The command could not be completed"}));
        w.reject();
        EXPECT_FALSE(CurrentEngineViewSinks().RefreshOutbox);
        w.show();
        EXPECT_TRUE(CurrentEngineViewSinks().RefreshOutbox);
    }
    EXPECT_FALSE(CurrentEngineViewSinks().RefreshOutbox);
}

INSTANTIATE_TEST_SUITE_P(Engines, OutboxWindowTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp

namespace cvp {
namespace {

TEST(RegisterPostingUi, ProfilesOutboxAndTheIdentityPicker) {
    ShellRegistry registry;
    TNavTree tree;
    RegisterPostingUi(registry, [&] { return &tree; });
    EXPECT_NE(registry.Command(QStringLiteral("mnuProfiles")), nullptr);
    EXPECT_NE(registry.Command(QStringLiteral("mnuOutbox")), nullptr);
    // The compose window's identity "Select..." has its picker.
    EXPECT_TRUE(static_cast<bool>(ProgramComposeEnv().PickIdentity));
    // The compose service is program-wide while registry and tree are locals, so it is cleared
    // before they go.
    SetComposeService(nullptr);
}

}  // namespace
}  // namespace cvp
