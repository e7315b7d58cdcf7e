// The preview pane offscreen: a message shown, marked read and printed to
// PDF; list keys; toolbar buttons bound to the same handlers as the menus;
// faces and pictures under the allocation limit; the small dialogs.
#include "messages/ui/FrmMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>

#include "HeaderRows.h"
#include "ListFakes.h"
#include "core/base/ColourRules.h"
#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "core/text/TextUtils.h"
#include "core/ui/Drawing.h"
#include "core/ui/TdcSplitter.h"
#include "messages/ListSort.h"
#include "messages/MessageCommands.h"
#include "messages/ui/ColumnSortPrompt.h"
#include "messages/ui/MessageFinder.h"
#include "messages/ui/MessageListModel.h"
#include "messages/ui/MessagePane.h"
#include "messages/ui/MessagePrint.h"
#include "messages/ui/MessageSelect.h"
#include "services/ui/QtUiBridge.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/UiTestSupport.h"
#include "support/MimeTexts.h"
#include "support/PrintDialogDriver.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

class MessagePaneTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (1, 'Pictures', 0, '', 0)");
        Exec("delete from newsgroups");
        Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'alt.test')");
        test::AddSubscription(*conn, 1, 10, 7);
        struct H {
            const char *ref, *refs, *subject;
            int retrieved, read;
            double date;
        } rows[] = {
            {"<a1>", "", "First thread", 1, 0, 45000.5},
            {"<a2>", "<a1>", "Re: First thread", 0, 0, 45001},
            {"<b1>", "", "Second thread", 1, 1, 45002},
        };
        for (auto& r : rows) {
            test::TestHeader h = test::Header(r.ref, 1, 10, r.date, r.refs);
            h.subject = r.subject;
            h.sender = "Poster <p@x>";
            h.retrieved = r.retrieved;
            h.isRead = r.read;
            h.avail = h.total = 1;
            test::AddHeader(*conn, h);
        }
        Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<a1>', "
             "'From: Poster <p@x>\r\nSubject: First thread', "
             "'Hello *there*\r\n> quoted line\r\n<b>not markup</b>\r\nsee news:<b1> and http://x.example/\r\n-- \r\nsig')");
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->SortPrompt = false;
        s->NewHeadersPrompt = false;
        s->ShowHeaders = false;
        s->ShowQuotedText = true;
        s->ShowEmphasis = true;
        PublishSettings(s);
        SetUserNumberFormat({'.', ','});
        SetUiBridge(std::make_shared<QtUiBridge>());
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        loader = db->Open("listload");
        nav.node = test::FakeNavigator::Workgroup(1, "Pictures");
        MessagesNeighbours n;
        n.Gui = [this]() -> Connection& { return *conn; };
        n.ListLoad = [this]() -> Connection& { return *loader; };
        n.Ini = ini;
        n.Navigator = &nav;
        n.Host = &host;
        n.TempFolder = [this] { return temp.Path().string(); };
        window = std::make_unique<FrmMessages>(n);
        window->resize(1100, 700);
        window->show();
        window->List().LoadMessages();
        ASSERT_TRUE(test::WaitFor([&] { return !window->List().LoadRunning(); }));
        window->List().ExpandAllThreads();
    }
    void TearDown() override {
        window.reset();
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }
    // Focuses a row by its Message-ID through the list control, as a user would.
    void Select(const char* ref) {
        const std::int64_t abs = window->List().Rows().Find(ref);
        ASSERT_GE(abs, 0);
        const int row = window->Model()->ModelRow(static_cast<std::size_t>(abs));
        ASSERT_GE(row, 0);
        window->tvMessages->setFocus();
        window->tvMessages->setCurrentIndex(window->Model()->index(row, secSubject));
        QApplication::processEvents();
    }
    QString PaneText() { return window->Pane()->edtMessagePane->toPlainText(); }

    test::TempDir temp{"pane"};
    std::unique_ptr<Connection> loader;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
    test::FakeNavigator nav;
    test::FakeHost host;
    std::unique_ptr<FrmMessages> window;
};

TEST_P(MessagePaneTest, ShowsTheArticleMarksItReadAndShowsStateTexts) {
    Select("<a1>");
    MessagePane* p = window->Pane();
    const QString text = PaneText();
    EXPECT_TRUE(text.contains("Hello there")) << text.toStdString();  // emphasis marks dropped
    EXPECT_TRUE(text.contains("> quoted line"));
    EXPECT_TRUE(text.contains("<b>not markup</b>"));  // shown literally
    EXPECT_EQ(p->lblArticleSubject->text(), "First thread");
    EXPECT_EQ(p->lblNewsgroup->text(), "alt.test");
    EXPECT_EQ(One("select IsRead from wgheaders where MessageRef='<a1>'"), "1");
    EXPECT_EQ(host.status, "3 Messages, 1 Unread");
    EXPECT_TRUE(p->mnuDown->isEnabled());
    EXPECT_EQ(p->mnuDown->toolTip(), "Next Message: Re: First thread");
    EXPECT_FALSE(p->pnlXFace->isVisible());
    EXPECT_EQ(p->PreviewCaption(), "No Image");
    window->grab().save(QStringLiteral("/tmp/reading_article.png"));
    // The links: a news link focuses the message it names.
    const QString html = p->edtMessagePane->toHtml();
    EXPECT_TRUE(html.contains("href=\"news:&lt;b1&gt;\"") || html.contains("href=\"news:%3Cb1%3E\"")) << html.toStdString();
    window->Viewer().LinkClicked("news:<b1>", false);
    EXPECT_EQ(window->List().Rows().MessageRef(static_cast<std::size_t>(window->List().FocusedRow())), "<b1>");
    window->grab().save(QStringLiteral("/tmp/reading_pane.png"));

    // A reply that was never fetched: its state text.
    Select("<a2>");
    EXPECT_EQ(PaneText(), "[Message has not been retrieved...]\n(Double-click here to retrieve)");

    // The pane's menu: Copy needs a selection.
    p->UpdatePaneMenu();
    EXPECT_TRUE(p->mFind->isEnabled());
    EXPECT_FALSE(p->mCopy->isEnabled());
    p->edtMessagePane->selectAll();
    p->UpdatePaneMenu();
    EXPECT_TRUE(p->mCopy->isEnabled());
    EXPECT_TRUE(p->mnuInternetSearch->isEnabled());
    window->List().CloseGroup();
    p->UpdatePaneMenu();
    EXPECT_FALSE(p->mFind->isEnabled());
    EXPECT_FALSE(p->mSelectAll->isEnabled());
}

// The list of a message's attachments is drawn in the header lines' grey:
// the default medium grey, or the system's grey text, reads on the viewer's
// background (4.5:1), a light one or a dark one of the user's own.
TEST_P(MessagePaneTest, TheAttachmentLinesReadOnTheViewersBackground) {
    Exec("insert into wgattach (HeaderID, FileName, Extension) values ('<a1>', 'holiday.jpg', 'jpg')");
    const struct {
        const char* name;
        TColor head, text, back;
    } cases[] = {
        {"the default grey on white", clMedGray, clWindowText, clWindow},
        {"grey text on navy", clGrayText, clWhite, clNavy},
        {"the default grey on black", clMedGray, clWhite, clBlack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_shared<Settings>(*CurrentSettings());
        s->ViewerHeadFontColor = c.head;
        s->ViewerTextFontColor = c.text;
        s->ViewBackground = c.back;
        PublishSettings(s);
        Select("<b1>");
        Select("<a1>");
        const QTextDocument* d = window->Pane()->edtMessagePane->document();
        const QTextBlock heading = d->find(QStringLiteral("This message contains the following attachments:")).block();
        const QTextBlock entry = d->find(QStringLiteral("holiday.jpg")).block();
        ASSERT_TRUE(heading.isValid());
        ASSERT_TRUE(entry.isValid());
        const TColor back = ColorToRGB(c.back, QtSystemColour);
        for (const QTextBlock& b : {heading, entry}) {
            const TColor drawn = FromQColor(b.begin().fragment().charFormat().foreground().color());
            EXPECT_GE(ContrastRatio(drawn, back), kReadableContrast)
                << std::hex << drawn << " on " << back << " (" << ContrastRatio(drawn, back) << ")";
            // Still a grey beside the message's own text.
            EXPECT_GE(ContrastRatio(drawn, ColorToRGB(c.text, QtSystemColour)), 1.5) << std::hex << drawn;
        }
        // ... and that background is what the viewer shows them on.
        QWidget* viewport = window->Pane()->edtMessagePane->viewport();
        const QImage shown = viewport->grab().toImage();
        EXPECT_EQ(FromQColor(QColor(shown.pixel(shown.width() - 4, shown.height() - 4))), back);
    }
}

// The pane shows a text by the charset of its article's Content-Type field,
// read as MIME writes it, whatever other fields say.
TEST_P(MessagePaneTest, ShowsTheTextByTheContentTypeCharsetInEveryLegalSpelling) {
    for (const test::CharsetFieldCase& c : test::Latin2FieldCases()) {
        SCOPED_TRACE(c.Name);
        Query q(*conn);
        q.SQL.Add("update wgmessage set HeaderText=:H, MessageTxt=:B where HeaderID='<a1>'");
        q.ParamByName("H").SetString("From: Poster <p@x>\r\n" + c.HeaderText);
        q.ParamByName("B").SetString(test::Latin2Line + "\r\n");
        q.ExecSQL();
        Select("<b1>");
        Select("<a1>");
        EXPECT_EQ(PaneText().toStdString(), test::Latin2LineUtf8);
    }
}

// A multipart article whose text parts name their own charsets, stored as
// the extraction gives its text: the pane shows every part as Python's
// email package reads it, whatever the article's own Content-Type says;
// such a text stored by an earlier run reads as it did.
TEST_P(MessagePaneTest, ShowsEachTextPartByItsOwnCharset) {
    std::vector<std::string> articles;
    for (const test::MimeTextCase& c : test::PartCharsetCases())
        articles.push_back(test::MimeTextArticle(c));
    const auto python = test::PythonTextLines(articles);
    ASSERT_EQ(python.size(), test::PartCharsetCases().size());
    for (std::size_t i = 0; i < python.size(); ++i) {
        const test::MimeTextCase& c = test::PartCharsetCases()[i];
        SCOPED_TRACE(c.Name);
        const test::StoredMimeText stored = test::StoreMimeText(c);
        Query q(*conn);
        q.SQL.Add("update wgmessage set HeaderText=:H, MessageTxt=:B where HeaderID='<a1>'");
        q.ParamByName("H").SetString(stored.HeaderText);
        q.ParamByName("B").SetString(stored.MessageTxt);
        q.ExecSQL();
        Select("<b1>");
        Select("<a1>");
        std::string expected;
        for (std::size_t k = 0; k < python[i].size(); ++k)
            expected += (k > 0 ? "\n" : "") + python[i][k];
        EXPECT_EQ(PaneText().toStdString(), expected);
    }
    // A text of parts stored as received by an earlier run still reads by
    // the charset of the article's Content-Type.
    Query q(*conn);
    q.SQL.Add("update wgmessage set HeaderText=:H, MessageTxt=:B where HeaderID='<a1>'");
    q.ParamByName("H").SetString("Content-Type: multipart/mixed; charset=iso-8859-2; boundary=b\r\n");
    q.ParamByName("B").SetString("\r\n" + test::Latin2Line + "\r\n");
    q.ExecSQL();
    Select("<b1>");
    Select("<a1>");
    EXPECT_EQ(PaneText().toStdString(), "\n" + test::Latin2LineUtf8);
}

TEST_P(MessagePaneTest, KeysOfTheListAndTheViewer) {
    Select("<a1>");
    // Ctrl+Right: the next thread; Ctrl+Left back to its root.
    QTest::keyClick(window->tvMessages, Qt::Key_Right, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(window->List().Rows().MessageRef(static_cast<std::size_t>(window->List().FocusedRow())), "<b1>");
    QTest::keyClick(window->tvMessages, Qt::Key_Left, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(window->List().FocusedRow(), 0);
    // Shift+minus collapses every thread.
    QTest::keyClick(window->tvMessages, Qt::Key_Minus, Qt::ShiftModifier);
    EXPECT_EQ(window->Model()->rowCount(), 2);
    // "h" in the list flips the Headers option without storing it.
    const bool before = CurrentSettings()->ShowHeaders;
    QTest::keyClick(window->tvMessages, Qt::Key_H);
    EXPECT_NE(CurrentSettings()->ShowHeaders, before);
    EXPECT_EQ(window->Pane()->mnuShowHeaders->isChecked(), !before);
    // Keys in the viewer are consumed: "x" toggles quoted text and stores it.
    Select("<a1>");
    const bool quoted = CurrentSettings()->ShowQuotedText;
    QTest::keyClick(window->Pane()->edtMessagePane, Qt::Key_X);
    EXPECT_NE(CurrentSettings()->ShowQuotedText, quoted);
    EXPECT_FALSE(PaneText().contains("> quoted line"));
    // Shift+K clears Keep once and does not set it again.
    std::vector<std::string> ran;
    RegisterMessageCommand(msgcmd::UnmarkKeep, [&](MessageListController&) { ran.push_back("clear"); });
    RegisterMessageCommand(msgcmd::MarkKeep, [&](MessageListController&) { ran.push_back("keep"); });
    QTest::keyClick(window->tvMessages, Qt::Key_K, Qt::ShiftModifier);
    QTest::keyClick(window->tvMessages, Qt::Key_K);
    UnregisterMessageCommand(msgcmd::UnmarkKeep);
    UnregisterMessageCommand(msgcmd::MarkKeep);
    EXPECT_EQ(ran, (std::vector<std::string>{"clear", "keep"}));
}

TEST_P(MessagePaneTest, ToolbarButtonsRunTheMenuHandlers) {
    QAction* keep = window->ToolbarAction("mnuTBMarkKeep");
    QAction* selectAll = window->ToolbarAction("mnuTBSelectAll");
    QAction* regroup = window->ToolbarAction("mnuTBRegroup");
    ASSERT_TRUE(keep && selectAll && regroup);
    EXPECT_TRUE(selectAll->isEnabled());
    EXPECT_FALSE(regroup->isEnabled());  // no handler yet
    Select("<a1>");
    EXPECT_FALSE(keep->isEnabled());
    int keeps = 0;
    RegisterMessageCommand(msgcmd::KeepMessage, [&](MessageListController&) { ++keeps; });
    window->RefreshToolbar();
    EXPECT_TRUE(keep->isEnabled());
    keep->trigger();
    window->UpdateListMenu();
    ASSERT_TRUE(window->MenuItems["Keep"]->isEnabled());
    window->MenuItems["Keep"]->trigger();
    EXPECT_EQ(keeps, 2);
    UnregisterMessageCommand(msgcmd::KeepMessage);
    // Select All from the toolbar and from the menu select the same rows.
    selectAll->trigger();
    const std::size_t viaToolbar = window->List().Rows().SelectedCount();
    window->List().Rows().ClearSelection();
    window->MenuItems["SelectAll"]->trigger();
    EXPECT_EQ(window->List().Rows().SelectedCount(), viaToolbar);
    EXPECT_EQ(viaToolbar, 3u);
    // Customize opens the toolbar editor.
    EXPECT_TRUE(window->mnuCustomizeToolbar->isEnabled());
    window->grab().save(QStringLiteral("/tmp/reading_toolbar.png"));
}

TEST_P(MessagePaneTest, PrintingWritesAPdfWithLabelsAndBody) {
    Select("<a1>");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = (temp / "message.pdf").string();
    printer.setOutputFileName(QString::fromStdString(pdf));
    window->PrintFocused(printer);
    int status = -1;
    const std::string text = test::RunCommand("pdftotext -layout " + pdf + " - 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << "pdftotext (poppler-utils) must be installed";
    for (const char* want : {"Date:", "From:", "Subject:", "First thread", "Poster <p@x>", "Hello *there*",
                             "> quoted line", "<b>not markup</b>"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // Not retrieved: the notice.
    Select("<a2>");
    window->PrintFocused(printer);
    EXPECT_NE(test::RunCommand("pdftotext " + pdf + " - 2>/dev/null").find("[This message has not yet been retrieved]"),
              std::string::npos);
}

TEST_P(MessagePaneTest, ThePrintCommandAsksThePrintTargetDialog) {
    Select("<a1>");
    const std::string pdf = (temp / "dialog.pdf").string();
    {
        test::PrintDialogDriver driver(QString::fromStdString(pdf));
        window->Print();
        EXPECT_EQ(driver.Shown(), 1);
    }
    const std::string text = test::RunCommand("pdftotext -layout " + pdf + " - 2>/dev/null");
    EXPECT_NE(text.find("First thread"), std::string::npos) << text;
}

TEST_P(MessagePaneTest, ZoomAndPaneSettings) {
    TdcSplitter* s = window->tdcSplitMessage;
    const int list = s->sizes()[0];
    window->ZoomViewer();
    EXPECT_EQ(s->sizes()[0], 0);
    window->ZoomViewer();
    EXPECT_NEAR(s->sizes()[0], list, 10);
    window->ApplyPane(3);
    EXPECT_TRUE(s->Minimized());
    window->ApplyPane(1);
    EXPECT_FALSE(s->Minimized());
    EXPECT_NEAR(s->sizes()[0], s->height() / 2, 10);
    // With the viewer collapsed a selection fills the labels only.
    s->SetMinimized(true);
    Select("<a1>");
    EXPECT_EQ(window->Pane()->lblArticleSubject->text(), "First thread");
    EXPECT_TRUE(PaneText().isEmpty());
}

TEST(MessageScreenDocument, ParagraphsEmphasisLinksAndLiteralMarkup) {
    ArticleInput in;
    in.MessageTxt =
        "plain <b>markup</b> & {\\rtf1 x}\r\n> quoted\r\n> quoted too\r\na _www.x.org_ *bold*\r\n"
        "javascript:alert(1) file:///etc/passwd news:<id@x>\r\nctrl\x01"
        "byte\r\n";
    const ArticleDocument doc = BuildArticleDocument(in, 1);
    ViewerStyle style;
    style.Quote.Color = 0x808000;
    QTextDocument d;
    FillViewerDocument(d, doc, style);
    const QStringList lines = d.toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "plain <b>markup</b> & {\\rtf1 x}");
    EXPECT_EQ(lines[2], "> quoted too");
    EXPECT_EQ(d.findBlockByNumber(1).charFormat().foreground().color(), QColor(0, 0x80, 0x80));
    EXPECT_EQ(lines[3], "a www.x.org bold");
    EXPECT_EQ(lines[5], "ctrl byte");
    // Formats: underlined link, bold word; only our schemes are links.
    std::vector<std::pair<QString, QString>> anchors;
    bool boldSeen = false;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isAnchor())
                anchors.emplace_back(f.text(), f.charFormat().anchorHref());
            if (f.text() == "bold")
                boldSeen = f.charFormat().fontWeight() == QFont::Bold;
        }
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0].first, "www.x.org");
    EXPECT_EQ(anchors[0].second, "http://www.x.org");
    EXPECT_EQ(anchors[1].second, "news:<id@x>");
    EXPECT_TRUE(boldSeen);
}

TEST(MessagePictures, FacesAndOversizePicturesUnderTheLimit) {
    // X-Face: the decoder's bits as a 48 by 48 picture.
    const std::string face = test::ReadFile(std::string(CVP_TEST_SOURCE_DIR) + "/fixtures/face.xf");
    std::string value;
    for (char c : face)
        if (c != '\n' && c != '\r')
            value.push_back(c);
    const QImage x = XFaceImage(value);
    ASSERT_FALSE(x.isNull());
    EXPECT_EQ(x.size(), QSize(48, 48));
    EXPECT_EQ(qGray(x.pixel(0, 0)), 0);     // row 0 is black
    EXPECT_EQ(qGray(x.pixel(1, 24)), 255);  // outside the circle
    EXPECT_TRUE(XFaceImage("abc\x01").isNull());

    // Face: a small PNG in Base64 loads; anything else does not.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    small.save(&b, "PNG");
    EXPECT_EQ(LoadFaceImage(png.toBase64().toStdString()).size(), QSize(8, 8));
    EXPECT_TRUE(LoadFaceImage("not a picture").isNull());

    // A PNG whose header claims 100000 by 100000 pixels is refused unread.
    QByteArray big = png;
    auto put32 = [&](int at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            big[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
    };
    put32(16, 100000);
    put32(20, 100000);
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(big[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    test::TempDir dir("pictures");
    test::WriteFile(dir / "big.png", big.toStdString());
    test::WriteFile(dir / "small.png", png.toStdString());
    test::WriteFile(dir / "x.pcx", "\x0a\x05\x01\x08 not really");
    const LoadedPicture refused = LoadPictureFile(QString::fromStdString((dir / "big.png").string()));
    EXPECT_TRUE(refused.Image.isNull());
    EXPECT_EQ(refused.Error, "Corrupt Image File");
    EXPECT_EQ(LoadPictureFile(QString::fromStdString((dir / "small.png").string())).Image.size(), QSize(8, 8));
    EXPECT_EQ(LoadPictureFile(QString::fromStdString((dir / "x.pcx").string())).Error, "Unsupported Image File");
    EXPECT_EQ(PictureHint("a.jpg", QSize(640, 480)).split('\n').at(1), "Dimensions: 640 X 480");
}

TEST(MessageListDialogs, FinderSelectAndSortPrompt) {
    std::string field = "BOGUS";
    TFrmMessageFinder f("abc", field, "UP");
    EXPECT_EQ(field, "SUBJECT");
    EXPECT_EQ(f.edtSearchText->text(), "abc");
    EXPECT_TRUE(f.rgrpOptions[0]->isChecked());
    EXPECT_TRUE(f.rgrpSearchDir[1]->isChecked());
    f.rgrpOptions[2]->setChecked(true);
    EXPECT_EQ(f.FindField(), "MESSAGEID");
    EXPECT_EQ(f.FindDirection(), "UP");
    f.grab().save(QStringLiteral("/tmp/reading_finder.png"));

    TFrmMessageSelect one("Subject", "Ann", 45000.5, 120, false);
    EXPECT_FALSE(one.edtAuthor->isReadOnly());
    EXPECT_EQ(one.edtAuthor->text(), "Ann");
    TFrmMessageSelect many("Subject", "Ann", 45000.5, 120, true);
    EXPECT_EQ(many.edtAuthor->text(), "[Multiple Authors]");
    EXPECT_TRUE(many.edtAuthor->isReadOnly());
    many.show();
    many.edtLines->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(many.Option(), 3);
    EXPECT_EQ(many.Criteria().Lines, 120);
    EXPECT_EQ(many.dtpMsgDate->date(), QDate(2023, 3, 15));
    many.grab().save(QStringLiteral("/tmp/reading_select.png"));

    TFrmColumnSortPrompt p;
    EXPECT_EQ(p.chkNoShow->text(), "&Don't show this again");
    p.grab().save(QStringLiteral("/tmp/reading_sortprompt.png"));
}

INSTANTIATE_TEST_SUITE_P(Embedded, MessagePaneTest, ::testing::Values(Engine::ADS), EngineName);

}  // namespace
}  // namespace cvp
