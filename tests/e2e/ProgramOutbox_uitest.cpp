// The Outbox of the running program (offscreen, this process, the program's
// own registrations), opened from its menu command as a user does: "Edit
// message before sending" gives a compose window that takes clicks while
// the Outbox is open and after it closed, and whose Send posts the
// signature once, the profile's new one when it changed after the first
// send (read back from INN); deleting a post the server refused tells the
// queue view and the status bar at once.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "core/base/Paths.h"
#include "core/base/ThreadControl.h"
#include "posting/OutboxWriter.h"
#include "posting/ProfileStore.h"
#include "posting/ui/FrmOutbox.h"
#include "posting/ui/FrmSendMessage.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/QueueModel.h"
#include "services/CommandNames.h"

namespace cvp {
namespace {

using test::WaitFor;

class ProgramOutbox : public test::InProcessRoad {
protected:
    // An article stored by the compose window's Send: its outbox row (the
    // body with the signature) and its posting job.
    void StorePost(int serverID, int profileID, const std::vector<std::string>& signature,
                   const std::string& newsgroups = "cvp.test.misc") {
        struct NoProgress final : ProgressSink {
            void Show(const std::string&, const std::string&, bool) override {}
            bool Step(const std::string&, const std::string&, int) override { return true; }
            void Close() override {}
        } progress;
        SendRequest r;
        r.Message.Sender = "jane@example.com";
        r.Message.Identity = "Jane Roe";
        r.Message.ServerID = serverID;
        r.Message.Newsgroups = newsgroups;
        r.Message.Subject = "Notes on the meeting";
        r.Message.ProfileID = profileID;
        r.TextLines = {"The meeting moved to Tuesday."};
        r.Signature = signature;
        TempFiles temp(dir / "tmp");
        ASSERT_TRUE(StoreSend(*gui, r, temp, progress).Stored);
    }
    static FrmSendMessage* ComposeWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<FrmSendMessage*>(w); c && c->isVisible())
                return c;
        return nullptr;
    }
    // Opens the Outbox from its menu command, selects the first row and
    // hands the window to `look`, which closes it.
    bool InOutbox(const std::function<void(FrmOutbox&)>& look) {
        QAction* outbox = window->CommandAction(QString::fromLatin1(cmd::Outbox));
        if (!outbox)
            return false;
        return test::WhileOpen<FrmOutbox>([&] { outbox->trigger(); },
                                          [&](FrmOutbox& o) {
                                              EXPECT_TRUE(WaitFor([&] { return o.Model->rowCount() > 0; }, 5000));
                                              const QRect first = o.grdOutbox->visualRect(o.Model->index(0, 0));
                                              test::SystemClick(o.grdOutbox->viewport(), Qt::LeftButton,
                                                                first.center());
                                              look(o);
                                          });
    }
};

// "Edit message before sending": the compose window comes up above the
// Outbox and takes a click while the Outbox is open and after it closed;
// the text to edit comes without the signature, and Send stores the
// edited article with the signature once.
TEST_P(ProgramOutbox, AnEditedResendIsUsableAndPostsTheSignatureOnce) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int server = AddInnServer(1);
    ProfileFields p;
    p.ProfileName = "Jane";
    p.Identity = "Jane Roe";
    p.NetAddress = "jane@example.com";
    p.Signature = "Jane Roe\r\nThe village choir";
    const int profile = ProfileStore(*gui).Insert(p);
    ASSERT_NO_FATAL_FAILURE(StorePost(server, profile, {"Jane Roe", "The village choir"}));
    ASSERT_NO_FATAL_FAILURE(Start());
    Activate();
    prompter->answers["Resend selected message from Outbox?"] = kResultOK;
    prompter->radios["Resend selected message from Outbox?"] = 201;  // Edit message before sending

    QPointer<FrmSendMessage> compose;
    bool tickedInside = false, activeInside = false;
    EXPECT_TRUE(InOutbox([&](FrmOutbox& o) {
        test::SystemClick(o.btnResend, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return (compose = ComposeWindow()) != nullptr; }, 5000));
        activeInside = WaitFor([&] { return QApplication::activeWindow() == compose; }, 2000);
        // A mouse click reaches a window only when no modal window blocks it.
        const bool before = compose->chkNoArchive->isChecked();
        test::SystemClick(compose->chkNoArchive, Qt::LeftButton, QPoint(5, compose->chkNoArchive->height() / 2));
        tickedInside = compose->chkNoArchive->isChecked() != before;
        window->grab().save(QString::fromStdString((ArtefactFolder() / "outbox_edit_compose.png").string()));
        test::SystemClick(o.btnClose, Qt::LeftButton);
    }));
    ASSERT_TRUE(compose);
    EXPECT_TRUE(activeInside) << "the compose window did not come up above the Outbox";
    EXPECT_TRUE(tickedInside) << "the Outbox blocked the compose window";
    // The Outbox has closed: the window is still there and takes clicks.
    ASSERT_TRUE(compose->isVisible());
    EXPECT_FALSE(compose->isMinimized());
    const bool before = compose->chkNoArchive->isChecked();
    test::SystemClick(compose->chkNoArchive, Qt::LeftButton, QPoint(5, compose->chkNoArchive->height() / 2));
    EXPECT_NE(compose->chkNoArchive->isChecked(), before);

    const QString text = compose->edtMessage->toPlainText();
    EXPECT_FALSE(text.contains(QStringLiteral("-- \n"))) << text.toStdString();
    test::SystemClick(compose->edtMessage->viewport(), Qt::LeftButton, QPoint(5, 5));
    QTest::keyClick(compose->edtMessage, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(compose->edtMessage, QStringLiteral(" Or Wednesday."));
    std::vector<std::string> lines;  // the status lines shown from here on
    QObject listening;               // ends the connection with the test
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, &listening,
                     [&lines](const QString& m) { lines.push_back(m.toStdString()); });
    test::SystemClick(compose->btnSend, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Count("from outbox") == "2"; }, 10000))
        << ::testing::PrintToString(prompter->shown);
    // The window closed; the status line tells where the message went.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Message queued for posting: Notes on the meeting"), lines.end())
        << ::testing::PrintToString(lines);
    const std::string body = One("select Body from outbox where MsgID=(select max(MsgID) from outbox)");
    EXPECT_EQ(body, "The meeting moved to Tuesday. Or Wednesday.\r\n\r\n-- \r\nJane Roe\r\nThe village choir\r\n");
}

// The profile's signature changed after the first send: the edited resend
// shows the text without the old signature, and the article INN gets has
// the new one, once.
TEST_P(ProgramOutbox, AnEditedResendAfterTheSignatureChangedPostsTheNewOneOnly) {
    const std::string group = inn.NewGroup("resend");
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int server = AddInnServer(1);
    ProfileFields p;
    p.ProfileName = "Jane";
    p.Identity = "Jane Roe";
    p.NetAddress = "jane@example.com";
    p.Signature = "Jane Roe\r\nThe village choir";
    const int profile = ProfileStore(*gui).Insert(p);
    ASSERT_NO_FATAL_FAILURE(StorePost(server, profile, {"Jane Roe", "The village choir"}, group));
    ASSERT_EQ(Run("first", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("first") << ErrorLog();
    // The Message-IDs of the group's articles on INN, in their order.
    auto posted = [&] {
        std::string reply;
        std::vector<std::string> lines, ids;
        EXPECT_TRUE(inn.ReadOverview(group, "", reply, lines)) << reply;
        for (const std::string& l : lines) {
            std::vector<std::string> f;
            std::stringstream in(l);
            for (std::string x; std::getline(in, x, '\t');)
                f.push_back(x);
            if (f.size() > 4)
                ids.push_back(f[4]);
        }
        return ids;
    };
    ASSERT_EQ(posted().size(), 1u);
    p.Signature = "Jane Roe\r\nThe town band";
    ProfileStore(*gui).Update(profile, p);

    ASSERT_NO_FATAL_FAILURE(Start({"-autostart"}));
    Activate();
    prompter->answers["Resend selected message from Outbox?"] = kResultOK;
    prompter->radios["Resend selected message from Outbox?"] = 201;  // Edit message before sending
    QPointer<FrmSendMessage> compose;
    EXPECT_TRUE(InOutbox([&](FrmOutbox& o) {
        test::SystemClick(o.btnResend, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return (compose = ComposeWindow()) != nullptr; }, 5000));
        test::SystemClick(o.btnClose, Qt::LeftButton);
    }));
    ASSERT_TRUE(compose);
    const QString text = compose->edtMessage->toPlainText();
    EXPECT_EQ(text.toStdString(), "The meeting moved to Tuesday.");
    test::SystemClick(compose->edtMessage->viewport(), Qt::LeftButton, QPoint(5, 5));
    QTest::keyClick(compose->edtMessage, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(compose->edtMessage, QStringLiteral(" Or Wednesday."));
    test::SystemClick(compose->btnSend, Qt::LeftButton);
    const std::string sent = "The meeting moved to Tuesday. Or Wednesday.\r\n\r\n-- \r\nJane Roe\r\nThe town band\r\n";
    ASSERT_TRUE(WaitFor([&] { return Count("from outbox") == "2"; }, 10000))
        << ::testing::PrintToString(prompter->shown);
    EXPECT_EQ(One("select Body from outbox where MsgID=(select max(MsgID) from outbox)"), sent);
    std::vector<std::string> ids;
    ASSERT_TRUE(WaitFor([&] { return (ids = posted()).size() == 2; }, 30000)) << ErrorLog();
    std::string article;
    ASSERT_TRUE(inn.ReadArticle(ids.back(), article));
    const std::size_t blank = article.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos) << article;
    EXPECT_EQ(article.substr(blank + 4), sent);
}

// A post the server refused stays in the queue as a failed job, counted in
// the status bar while offline; deleting it in the Outbox takes it out of
// the queue view and the status bar's count at once.
TEST_P(ProgramOutbox, DeletingARefusedPostTellsTheQueueViewAndTheStatusBar) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int server = AddServer(InnServerRow("No posting", inn.NoPostPort()));
    ASSERT_NO_FATAL_FAILURE(StorePost(server, 0, {}));
    // An earlier run tried to post it; this one starts offline.
    ASSERT_EQ(Run("post", {"-autostart", "-autoquitwhenidle"}, 60), kExitRunFailures) << Log("post");
    ASSERT_EQ(Count("from queue where JobType='SENDMESSAGE' and Error=1"), "1") << ErrorLog();
    ASSERT_NO_FATAL_FAILURE(Start());
    Activate();
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue);
    window->ShowForm(QStringLiteral("FrmQueue"));
    auto* panel = window->findChild<QWidget*>(QStringLiteral("BandwidthPanel"));
    ASSERT_TRUE(panel);
    auto* status = panel->findChild<QLabel*>(QStringLiteral("stBandWidth"));
    ASSERT_TRUE(status);
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "1" && queue->Model()->rowCount() == 1; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return status->toolTip().contains(QStringLiteral("(1 job")); }, 30000))
        << status->toolTip().toStdString();
    window->grab().save(QString::fromStdString((ArtefactFolder() / "outbox_refused_post.png").string()));

    EXPECT_TRUE(InOutbox([&](FrmOutbox& o) {
        test::SystemClick(o.btnDelete, Qt::LeftButton);
        test::SystemClick(o.btnClose, Qt::LeftButton);
    }));
    ASSERT_EQ(Count("from outbox"), "0");
    ASSERT_EQ(Count("from queue"), "0");
    EXPECT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == 0; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return status->toolTip() == QStringLiteral("Offline (0 jobs)"); }, 5000))
        << status->toolTip().toStdString();
}

// A post that went out says so in the status line: the user sees that the
// article was posted without opening the Outbox.
TEST_P(ProgramOutbox, APostThatWentOutSaysSoInTheStatusLine) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int server = AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(StorePost(server, 0, {}));
    ASSERT_NO_FATAL_FAILURE(Start({"-autostart"}));
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "0"; }, 60000)) << ErrorLog();
    ASSERT_EQ(Count("from outbox where DateSent is not null and DateSent<>0"), "1");
    EXPECT_TRUE(WaitFor(
        [&] { return window->statusBar()->currentMessage() == QStringLiteral("Message posted: Notes on the meeting"); },
        10000))
        << window->statusBar()->currentMessage().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgramOutbox, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
