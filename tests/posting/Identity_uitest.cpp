// The identity list, the profile editor, the custom headers and the X-Face
// viewer offscreen on both engines with a scripted prompter.
#include "support/SchemaDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "core/base/Prompter.h"
#include "messages/XFace.h"
#include "posting/OutboxWriter.h"
#include "posting/ui/FrmSenderIdentity.h"
#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

// Saves a picture of the window only when CVP_SHOTS names a folder, so ordinary runs write
// nothing. The folder must already exist, as saving a pixmap does not create it.
void Shot(QWidget& w, const char* name) {
    const QByteArray folder = qgetenv("CVP_SHOTS");
    if (folder.isEmpty())
        return;
    w.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(name) + ".png");
}

// Made with compface from a 48 by 48 drawing (a ring, two eyes, a mouth).
const char* kFace = R"face(n/n8@hT[T_!dBA)Gdlq\\=t$a}m'[G|oPo-AtN1q0Zu_Z<^8p3t)Y9_cJ7FSpcX&Z\5M;jmGVo6q0dvv#_#|6Z_mjrpQK'R/.&c+jsbQKm>Gr(W(MW;"PK^YqhK)face";

// Starts each test with no profiles, four known settings rows, a scripted prompter and a published
// settings snapshot. Tests click the windows' handlers directly, then check the dialogs, the
// tables and cvp.ini.
class IdentityWindowTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        test::SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        // The tests compare exact counts and whole columns, so rows that come with the schema
        // would upset them.
        Exec("delete from profiles");
        Exec("delete from settings");
        store = std::make_unique<DbSettingsStore>(*conn);
        // These rows differ from the snapshot published below (No against true, 0 against 5, 2 and
        // 1). A value seen in the window therefore tells which of the two it was read from.
        store->InsertMissing(
            {{"AutoScoreReplies", "No"}, {"ASMyPosts", "0"}, {"ASReplies", "0"}, {"ASIncrement", "0"}});
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->AutoScoreReplies = true;
        s->ASMyPosts = 5;
        s->ASReplies = 2;
        s->ASIncrement = 1;
        PublishSettings(s);
    }
    void TearDown() override {
        SetPrompter(nullptr);
        test::SchemaDbTest::TearDown();
    }
    // Everything points at this test's own connection, folder and store. The lambdas return
    // references into the fixture, so a window made from this environment must not outlive it.
    IdentityEnv Env() {
        IdentityEnv env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.DataFolder = dir.Path();
        env.SettingsStore = [this]() -> SettingsRowStore& { return *store; };
        return env;
    }
    int AddProfile(const std::string& name) {
        ProfileFields f;
        f.ProfileName = name;
        f.Identity = name + " Roe";
        f.NetAddress = name + "@example.com";
        return ProfileStore(*conn).Insert(f);
    }
    // Returns the instructions of the dialogs shown since the last call and empties the list. A
    // bare call just discards them, so that the next check sees new dialogs only.
    std::vector<std::string> Instructions() {
        std::vector<std::string> out;
        for (const auto& d : prompter->shown)
            out.push_back(d.instruction);
        prompter->shown.clear();
        return out;
    }
    // Must be called before the click that opens the dialog, since the answer is taken while the
    // click is handled.
    void Answer(int result) { prompter->answers.push_back({result, 0, false}); }
    // The list is ordered by name and not by insertion, so rows are looked up rather than counted;
    // -1 if the name is missing.
    int RowOfName(FrmSenderIdentity& w, const std::string& name) {
        for (std::size_t i = 0; i < w.Model->Rows().size(); ++i)
            if (w.Model->Rows()[i].ProfileName == name)
                return static_cast<int>(i);
        return -1;
    }
    // The default profile is marked by a bold font, which the model supplies through its font
    // role.
    bool Bold(FrmSenderIdentity& w, int row) {
        return w.Model->data(w.Model->index(row, 0), Qt::FontRole).value<QFont>().bold();
    }

    test::TempDir dir{"cvpidentity"};
    std::unique_ptr<DbSettingsStore> store;
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(IdentityWindowTest, AnEmptyListDisablesTheCommandsAndTheScores) {
    FrmSenderIdentity w(Env());
    w.show();
    EXPECT_EQ(w.windowTitle(), "Corvane Pro - Identity");
    EXPECT_NE(w.lblInfo->text().indexOf(QStringLiteral("profiles.  Therefore, changing")), -1);
    for (QPushButton* b : {w.btnEdit, w.btnDelete, w.btnOK, w.btnDefault})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(w.btnNew->isEnabled());
    // The published snapshot says true, so the cleared box is the work of the empty list and not
    // of the setting.
    EXPECT_FALSE(w.chkAutoScoreReplies->isChecked());
    EXPECT_FALSE(w.chkAutoScoreReplies->isEnabled());
    for (QSpinBox* e : {w.edtMyPostsScore, w.edtRepliesScore, w.edtScoreIncrement}) {
        // The score fields are made read-only and take the button colour as background, which
        // makes them look disabled as well.
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_EQ(e->palette().color(QPalette::Base), w.palette().color(QPalette::Button));
    }
    Shot(w, "identity_empty");
    // Neither OK nor a double-click stores anything.
    w.btnOKClick();
    EXPECT_EQ(Instructions(), std::vector<std::string>{"No profiles available"});
    EXPECT_TRUE(w.isVisible());
    // There is no row to double-click, so the signal is sent by hand with an invalid index. It
    // must do nothing at all, not even show the dialog that OK shows.
    emit w.grdProfiles->doubleClicked(QModelIndex());
    EXPECT_TRUE(Instructions().empty());
    EXPECT_EQ(One("select SettingValue from settings where SettingName='AutoScoreReplies'"), "No");

    // A profile made through New enables everything.
    w.RunEditor = [this](const QString& mode, int) {
        EXPECT_EQ(mode, "NEW");
        AddProfile("made");
        return true;
    };
    w.btnNewClick();
    ASSERT_EQ(w.Model->rowCount(), 1);
    for (QPushButton* b : {w.btnEdit, w.btnDelete, w.btnOK, w.btnDefault})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(w.edtMyPostsScore->isReadOnly());
}

TEST_P(IdentityWindowTest, DefaultDeleteAndOk) {
    const int home = AddProfile("Home");
    const int work = AddProfile("Work");
    const int alias = AddProfile("Alias");
    // Written before the window is built, so that Home is already the default when the list opens.
    std::ofstream(dir / "cvp.ini") << "[SendMessage]\nDefaultProfile=" << home << "\n";
    Exec("insert into servers (ServerID,ServerName,ServerAddr) values (1,'s','a')");
    // A newsgroup and, below, an outbox message refer to Work, so that its deletion can be shown
    // to leave both alone.
    Exec("insert into newsgroups (ServerID,NewsgroupID,GroupName,ProfileID) values (1,5,'g'," + std::to_string(work) +
         ")");
    OutboxMessage m;
    m.ServerID = 1;
    m.ProfileID = work;
    StoreOutboxArticle(*conn, m, "s", "b", 1);

    FrmSenderIdentity w(Env());
    w.show();
    ASSERT_EQ(w.Model->rowCount(), 3);
    EXPECT_EQ(w.Model->Rows()[0].ProfileName, "Alias");  // ordered by name
    EXPECT_TRUE(Bold(w, RowOfName(w, "Home")));
    EXPECT_FALSE(Bold(w, RowOfName(w, "Work")));
    EXPECT_TRUE(w.chkAutoScoreReplies->isChecked());
    EXPECT_EQ(w.edtMyPostsScore->value(), 5);
    Shot(w, "identity_list");

    // The default cannot go.
    w.SelectRow(RowOfName(w, "Home"));
    w.btnDeleteClick();
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Cannot delete default profile"});
    EXPECT_EQ(Count("profiles"), 3);
    // Another one: asked, No keeps it, Yes deletes only its row.
    w.SelectRow(RowOfName(w, "Work"));
    // Selecting the row again is not needed for the second try: No leaves both the row and the
    // selection as they are.
    Answer(kResultNo);
    w.btnDeleteClick();
    EXPECT_EQ(Count("profiles"), 3);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].content,
              "Are you sure you want to delete the selected identity profile?\r\rNote: Deleting a profile will "
              "prevent Corvane Pro from identifying replies to posts that were made using the deleted profile.");
    // The dialog above was read straight from the prompter, which does not clear it, so it is
    // discarded here.
    Instructions();
    Answer(kResultYes);
    w.btnDeleteClick();
    EXPECT_EQ(Count("profiles"), 2);
    EXPECT_EQ(Count("profiles", "ProfileID=" + std::to_string(work)), 0);
    // Deleting a profile does not clear references to it; the group and the outbox message keep
    // the old ID.
    EXPECT_EQ(One("select ProfileID from newsgroups"), std::to_string(work));
    EXPECT_EQ(One("select ProfileID from outbox"), std::to_string(work));

    // Default moves; the old default can then be deleted.
    w.SelectRow(RowOfName(w, "Alias"));
    w.btnDefaultClick();
    // The new default goes to cvp.ini at once, without waiting for OK, and the bold mark moves
    // with it.
    EXPECT_EQ(ReadDefaultProfile(dir.Path()), alias);
    EXPECT_TRUE(Bold(w, RowOfName(w, "Alias")));
    EXPECT_FALSE(Bold(w, RowOfName(w, "Home")));

    // OK: one used-last row, the four settings in their rows and the snapshot.
    Exec("update profiles set UsedLast=1");
    w.SelectRow(RowOfName(w, "Home"));
    w.chkAutoScoreReplies->setChecked(false);
    w.edtMyPostsScore->setValue(40);
    w.edtRepliesScore->setValue(-3);
    w.edtScoreIncrement->setValue(7);
    w.btnOKClick();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // Both remaining profiles were marked beforehand, so finding only Home shows that OK also
    // cleared the mark on the other row.
    EXPECT_EQ(Column("select ProfileID from profiles where UsedLast=1"),
              std::vector<std::string>{std::to_string(home)});
    // Sorted by name the rows are ASIncrement, ASMyPosts, ASReplies and AutoScoreReplies, hence 7,
    // 40, -3 and No.
    EXPECT_EQ(Column("select SettingValue from settings order by SettingName"),
              (std::vector<std::string>{"7", "40", "-3", "No"}));
    // OK also publishes a new snapshot, so running code sees the changes without reading the rows
    // again.
    const auto s = CurrentSettings();
    EXPECT_FALSE(s->AutoScoreReplies);
    EXPECT_EQ(s->ASMyPosts, 40);
    EXPECT_EQ(s->ASReplies, -3);
    EXPECT_EQ(s->ASIncrement, 7);
    ASSERT_TRUE(w.Selected());
    EXPECT_EQ(w.Selected()->ProfileID, home);
}

TEST_P(IdentityWindowTest, ANonNumberDefaultMarksNothingAndTheIniFailureIsReported) {
    AddProfile("One");
    AddProfile("Two");
    std::ofstream(dir / "cvp.ini") << "[SendMessage]\nDefaultProfile=x1\n";
    IdentityEnv env = Env();
    FrmSenderIdentity w(env);
    w.show();
    // "x1" is not a number and counts as 0, an ID that no profile here has, so no row is bold and
    // none is protected from deletion.
    EXPECT_EQ(w.DefaultProfileID, 0);
    for (int r = 0; r < 2; ++r)
        EXPECT_FALSE(Bold(w, r));
    // Every one can go.
    Answer(kResultYes);
    // No row was selected by hand: the window selects one itself when it opens.
    w.btnDeleteClick();
    EXPECT_EQ(Count("profiles"), 1);
    // cvp.ini cannot be written: the error, and the default stays.
    fs::remove(dir / "cvp.ini");
    // A folder in the file's place makes the write fail even for a user whom file permissions
    // would not stop.
    fs::create_directory(dir / "cvp.ini");
    // Discards the question asked by the delete above.
    Instructions();
    w.btnDefaultClick();
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Unable to save default setting"});
    // The window's own default changes only after the file has been written, so a failure leaves
    // it as it was.
    EXPECT_EQ(w.DefaultProfileID, 0);
}

TEST_P(IdentityWindowTest, AListThatDoesNotOpenClosesAfterHalfASecond) {
    // The two engines rename a table with different statements. The table has to be gone before
    // the window opens.
    if (GetParam() == Engine::ADS)
        Exec("alter table profiles rename to profiles_away");
    else
        Exec("rename table profiles to profiles_away");
    FrmSenderIdentity w(Env());
    w.show();
    // The window has already failed to open its list. The table is put back before any check, so
    // that no result below can leave the schema without it.
    if (GetParam() == Engine::ADS)
        Exec("alter table profiles_away rename to profiles");
    else
        Exec("rename table profiles_away to profiles");
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Unable to open \"Profiles\"..."});
    EXPECT_EQ(w.TimerClose->interval(), 500);
    EXPECT_TRUE(w.isVisible());
    // Well inside the 500 ms of the timer, the window must still be there, so that the user is not
    // left with one that vanishes at once.
    QTest::qWait(200);
    EXPECT_TRUE(w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

TEST_P(IdentityWindowTest, EditorRefusalsUniquenessAndStoredTexts) {
    const int other = AddProfile("Other");
    FrmSenderIdentityEdit e(*conn);
    e.show();
    EXPECT_EQ(e.windowTitle(), "Corvane Pro - Profile");
    EXPECT_EQ(e.edtProfileName->maxLength(), 50);
    EXPECT_EQ(e.edtEmail->maxLength(), 100);
    struct Step {
        const char *name, *identity, *email;
        const char* instruction;
    };
    // Each step mends the field that the previous one was refused for, which pins the order of the
    // checks: name, identity, address, form of the address, uniqueness. Fields holding only blanks
    // count as empty.
    for (const Step& s : {Step{"  ", "", "", "You must enter a name for this profile"},
                          Step{"Mine", " ", "", "Identity cannot be blank"},
                          Step{"Mine", "J\xC3\xB6rg", "   ", "E-Mail address cannot be blank"},
                          Step{"Mine", "J\xC3\xB6rg", "J\xC3\xB6rg <j@example.com>", "Invalid e-mail address"},
                          Step{"Other", "J\xC3\xB6rg", "j@example.com", "Profile \"Other\" already exists"}}) {
        e.edtProfileName->setText(QString::fromUtf8(s.name));
        e.edtIdentity->setText(QString::fromUtf8(s.identity));
        e.edtEmail->setText(QString::fromUtf8(s.email));
        e.btnOKClick();
        EXPECT_EQ(Instructions(), std::vector<std::string>{s.instruction});
        EXPECT_TRUE(e.isVisible());
    }
    // Only the profile made at the start exists, so none of the five refusals stored anything.
    EXPECT_EQ(Count("profiles"), 1);

    // Stored as typed: backtick, backslash and quotes; the X-Face over
    // indented lines as one line.
    e.edtProfileName->setText(QStringLiteral(" Mine `1` "));
    e.edtOrganization->setText(QStringLiteral("O'Brien \\ `co`"));
    e.edtSignature->setPlainText(QStringLiteral("\n-- \nJ\n\n"));
    // Line ends and the blanks around each line are dropped and the pieces joined, so these three
    // lines become one text of ab`c, de\f and g'h.
    e.edtXFace->setPlainText(QStringLiteral("  ab`c\n    de\\f\n\t g'h  "));
    e.CustomHeaderLines = {QStringLiteral("X-Test: one")};
    e.btnOKClick();
    EXPECT_EQ(e.result(), QDialog::Accepted);
    ASSERT_GT(e.ProfileID, 0);
    const auto row = ProfileStore(*conn).Read(e.ProfileID);
    ASSERT_TRUE(row);
    // Blanks around the name are stored, although a name of blanks alone is refused: trimming
    // serves the check and not the stored value.
    EXPECT_EQ(row->ProfileName, " Mine `1` ");
    // Identity and address were not typed again; they are still those of the last refused step,
    // since a refusal keeps the fields.
    EXPECT_EQ(row->Identity, "J\xC3\xB6rg");
    EXPECT_EQ(row->Organization, "O'Brien \\ `co`");
    EXPECT_EQ(row->Signature, "\n-- \nJ\n\n");
    EXPECT_EQ(row->XFace, "ab`cde\\fg'h");
    EXPECT_EQ(row->CustomHeaders, "X-Test: one");
    EXPECT_FALSE(row->UsedLast);

    // EDIT: its own name passes, another's does not; UsedLast stays.
    Exec("update profiles set UsedLast=1 where ProfileID=" + std::to_string(e.ProfileID));
    FrmSenderIdentityEdit ed(*conn);
    // Mode and ID must be set before show, which is when the fields are filled from the row.
    ed.EditMode = QStringLiteral("EDIT");
    ed.ProfileID = e.ProfileID;
    ed.show();
    EXPECT_EQ(ed.edtProfileName->text(), " Mine `1` ");
    EXPECT_EQ(ed.edtEmail->text(), "j@example.com");
    EXPECT_EQ(ed.CustomHeaderLines, QStringList{QStringLiteral("X-Test: one")});
    Shot(ed, "profile_editor");
    ed.edtProfileName->setText(QStringLiteral("Other"));
    ed.btnOKClick();
    // The uniqueness check leaves out the edited row itself, but another profile's name is still
    // refused.
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Profile \"Other\" already exists"});
    ed.edtProfileName->setText(QStringLiteral(" Mine `1` "));
    ed.edtIdentity->setText(QStringLiteral("New Name"));
    ed.btnOKClick();
    EXPECT_EQ(ed.result(), QDialog::Accepted);
    EXPECT_EQ(ProfileStore(*conn).Read(e.ProfileID)->Identity, "New Name");
    // The mark was set by SQL behind the editor's back, so saving must not reset it to the value
    // of a new profile.
    EXPECT_TRUE(ProfileStore(*conn).Read(e.ProfileID)->UsedLast);
    EXPECT_EQ(ProfileStore(*conn).Read(other)->ProfileName, "Other");
}

TEST_P(IdentityWindowTest, CustomHeadersAreAWorkingCopyUntilOk) {
    FrmSenderIdentityEdit e(*conn);
    e.show();
    e.RunCustomHeaders = [](const QStringList&) { return std::optional<QStringList>{{QStringLiteral("X-A: 1")}}; };
    e.btnCustomHeadersClick();
    EXPECT_EQ(e.CustomHeaderLines, QStringList{QStringLiteral("X-A: 1")});
    // An empty optional means cancelled. It differs from an empty list, which would be a confirmed
    // result without headers.
    e.RunCustomHeaders = [](const QStringList&) { return std::optional<QStringList>{}; };
    e.btnCustomHeadersClick();
    EXPECT_EQ(e.CustomHeaderLines, QStringList{QStringLiteral("X-A: 1")});  // cancelled: kept
    e.reject();
    EXPECT_EQ(Count("profiles"), 0);  // nothing before the editor's OK

    // The window itself refuses a reserved or malformed line, naming it.
    FrmCustomHeaders h({QStringLiteral("X-Test: one")});
    h.show();
    EXPECT_EQ(h.windowTitle(), "Custom Headers");
    EXPECT_EQ(h.edtCustomHeaders->toPlainText(), "X-Test: one");
    // One good and one reserved line: a single bad line refuses the whole text, and the message
    // quotes that line.
    h.edtCustomHeaders->setPlainText(QStringLiteral("X-Test: one\nLines: 3"));
    h.btnOKClick();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_NE(prompter->shown[0].content.find("Lines: 3"), std::string::npos);
    EXPECT_TRUE(h.isVisible());
    Instructions();
    // The article's Message-ID is the outbox row's own.
    h.edtCustomHeaders->setPlainText(QStringLiteral("Message-ID: <own@example.com>"));
    h.btnOKClick();
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Header cannot be set here"});
    EXPECT_TRUE(h.isVisible());
    // An empty line between headers is accepted and handed back in its place.
    h.edtCustomHeaders->setPlainText(QStringLiteral("X-Test: one\n\nX-Two: 2"));
    h.btnOKClick();
    EXPECT_TRUE(Instructions().empty());
    EXPECT_EQ(h.result(), QDialog::Accepted);
    EXPECT_EQ(h.Lines(), (QStringList{"X-Test: one", "", "X-Two: 2"}));
}

TEST_P(IdentityWindowTest, XFaceViewEmptyInvalidAndValid) {
    FrmSenderIdentityEdit e(*conn);
    e.show();
    QImage shown;
    int viewed = 0;
    // Replaces the viewer window, keeps the decoded image for the comparison below and counts the
    // calls, so that refused data can be shown to open nothing.
    e.RunXFaceViewer = [&](const QImage& image) {
        shown = image;
        ++viewed;
    };
    e.edtXFace->setPlainText(QStringLiteral("   \n  "));
    e.btnViewXFaceClick();
    EXPECT_EQ(Instructions(), std::vector<std::string>{"No X-Face data has been entered"});
    e.edtXFace->setPlainText(QString::fromUtf8("X-Face: \xC3\xA9t\xC3\xA9"));
    e.btnViewXFaceClick();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Invalid X-Face data");
    EXPECT_EQ(prompter->shown[0].content,
              "The X-Face data could not be converted into a valid image. Only the X-Face data itself should be "
              "included. Do no include the \"X-Face: \" header information.");
    Instructions();
    EXPECT_EQ(viewed, 0);

    // Folded over indented lines, decoded as one.
    const std::string face = kFace;
    e.edtXFace->setPlainText(QString::fromStdString("  " + face.substr(0, 40) + "\n\t" + face.substr(40)));
    e.btnViewXFaceClick();
    ASSERT_EQ(viewed, 1);
    ASSERT_EQ(shown.size(), QSize(48, 48));
    // Packs the picture back into bits: 48 pixels make 6 bytes a row, the leftmost pixel in the
    // highest bit, dark pixels set. Pixel x=10, y=2 lands in byte 2*6+1=13 with mask 0x80>>2=0x20.
    // The array must start zeroed, as the loop only sets bits.
    XFaceBits bits{};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (qGray(shown.pixel(x, y)) < 128)
                bits[static_cast<std::size_t>(y * 6 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    test::WriteFile(dir / "face.xf", face);
    int status = -1;
    // The uncompface tool serves as an independent reference, so the decoder is not checked
    // against itself. The test fails if the tool is not installed.
    const std::string expected = test::RunCommand("uncompface " + (dir / "face.xf").string() + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(XFaceBitsToHex(bits), expected);

    FrmXFaceViewer v(shown);
    v.show();
    EXPECT_EQ(v.windowTitle(), "X-Face");
    EXPECT_TRUE(v.btnClose->isDefault());
    Shot(v, "xface_viewer");
}

INSTANTIATE_TEST_SUITE_P(Engines, IdentityWindowTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
