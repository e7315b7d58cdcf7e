/*
 * Shows one message with its toolbar, header lines, text, face and picture preview. The viewer
 * decides what to show and calls the pane's methods; the pane passes clicks and keys back to the
 * viewer, or to the main window through callbacks that may be unset. FillViewerDocument turns an
 * article into formatted text, which ShowDocument hands to the browser as a whole. Pictures go
 * from a name through the viewer to a file, are decoded and then scaled to the preview. ClearPane
 * resets the display, and ShowFaces relies on that because it never hides an old face.
 */
#include "messages/ui/MessagePane.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QCursor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/text/HeaderWords.h"
#include "core/text/LineDecoders.h"
#include "core/ui/Drawing.h"
#include "core/ui/TdcSplitter.h"
#include "messages/ArticleRender.h"
#include "messages/ListInteraction.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "messages/ViewState.h"
#include "messages/ui/MessageListModel.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

namespace cvp {

namespace {
// The size is passed along, so a zero byte inside the text does not end it.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// A Face picture is small; anything larger is not a face.
constexpr int kFaceMaxSide = 512;
// Checked on the encoded text before anything is decoded; 65536 characters of Base64 decode to at
// most 49152 bytes.
constexpr std::size_t kFaceMaxBase64 = 64 * 1024;
}  // namespace

// The text is both the preset and the answer. Cancelling leaves it empty, not at its old value, so
// callers have to look at the result first.
bool PromptForText(const QString& title, const QString& label, QString& text, QWidget* parent) {
    bool ok = false;
    text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    return ok;
}

// Folds keys that mean the same to the viewer, such as plus and equals or the two Enter keys. A
// key that is not listed becomes Other.
Key KeyFromQt(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Escape: return Key::Esc;
        case Qt::Key_F3: return Key::F3;
        // Shift with the main keyboard's minus gives the underscore.
        case Qt::Key_Minus:
        case Qt::Key_Underscore: return Key::Minus;
        case Qt::Key_Plus:
        case Qt::Key_Equal: return Key::PlusEquals;
        case Qt::Key_Left: return Key::Left;
        case Qt::Key_Right: return Key::Right;
        case Qt::Key_Space: return Key::Space;
        case Qt::Key_Return:
        case Qt::Key_Enter: return Key::Enter;
        case Qt::Key_Delete: return Key::Delete;
        case Qt::Key_S: return Key::S;
        case Qt::Key_K: return Key::K;
        case Qt::Key_M: return Key::M;
        case Qt::Key_I: return Key::I;
        default: return Key::Other;
    }
}

// --- the screen document ----------------------------------------------------------------

namespace {

// Red is in the lowest byte, so 0x0000FF is pure red and not blue.
QColor ColourOf(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The font's own family first, then the generic one it falls back to.
QStringList FamiliesOf(const ViewerFontSpec& f, const char* fallback) {
    QStringList families;
    if (!f.Name.empty())
        families << Q(f.Name);
    families << QString::fromLatin1(fallback);
    return families;
}

// Italic is passed separately from the font because the state lines are italic whatever the text
// font says.
QTextCharFormat CharFormatOf(const ViewerFontSpec& f, TColor colour, bool italic, const char* fallback) {
    QTextCharFormat cf;
    cf.setFontFamilies(FamiliesOf(f, fallback));
    cf.setFontPointSize(f.Size);
    cf.setFontWeight(f.Bold ? QFont::Bold : QFont::Normal);
    cf.setFontItalic(italic);
    cf.setForeground(ColourOf(colour));
    return cf;
}

}  // namespace

// Writes the article into the document in one pass. Plain lines are gathered and inserted
// together, while a line with emphasis or links is written piece by piece. Whatever is gathered
// must be flushed before anything else is inserted, or the lines would change places.
void FillViewerDocument(QTextDocument& target, const ArticleDocument& doc, const ViewerStyle& s) {
    target.clear();
    target.setUndoRedoEnabled(false);
    ViewerFontSpec state = s.Text;
    state.Bold = false;
    const TColor head = HeadLineColour(s);
    // Indexed by the numeric value of the item's kind, so the entries have to stay in the order of
    // that enumeration.
    const QTextCharFormat formats[] = {
        CharFormatOf(s.Head, head, s.Head.Italic, "sans-serif"),             // Header
        CharFormatOf(s.Text, s.Text.Color, s.Text.Italic, "sans-serif"),     // Text
        CharFormatOf(s.Quote, s.QuoteL2, s.Quote.Italic, "sans-serif"),      // QuoteL2
        CharFormatOf(s.Quote, s.QuoteL3, s.Quote.Italic, "sans-serif"),      // QuoteL3
        CharFormatOf(s.Quote, s.QuoteL4, s.Quote.Italic, "sans-serif"),      // QuoteL4
        CharFormatOf(s.Quote, s.Quote.Color, s.Quote.Italic, "sans-serif"),  // Quote
        CharFormatOf(s.Sig, s.Sig.Color, s.Sig.Italic, "sans-serif"),        // Signature
        CharFormatOf(s.NFO, s.NFO.Color, s.NFO.Italic, "monospace"),         // Inline
        CharFormatOf(s.Text, s.Text.Color, s.Text.Italic, "sans-serif"),     // Plain
        CharFormatOf(s.Text, s.Text.Color, s.Text.Italic, "sans-serif"),     // Empty
        CharFormatOf(state, 0x0000FF, true, "sans-serif"),                   // StateRed
        CharFormatOf(state, s.Text.Color, true, "sans-serif"),               // StatePlain
    };
    QTextBlockFormat block;
    block.setTopMargin(0);
    block.setBottomMargin(0);
    QTextCursor c(&target);
    // Bundles the insertions into one change, so that the document is not updated after each of
    // them.
    c.beginEditBlock();
    // Lines of one kind without emphasis or links go in as one text (each
    // line break a new block); only styled lines are written run by run.
    QString pending;
    // Inserts with the format in force at the cursor, so the cursor has to carry the base format
    // of the gathered lines at this point.
    auto flush = [&] {
        if (!pending.isEmpty())
            c.insertText(pending);
        pending.clear();
    };
    auto shown = [](const char* data, std::size_t size) {
        QString text = QString::fromUtf8(data, static_cast<qsizetype>(size));
        // Control bytes are shown as blanks, never acted on.
        for (QChar& ch : text)
            if (ch.unicode() < 0x20 && ch != QLatin1Char('\t'))
                ch = QLatin1Char(' ');
        return text;
    };
    // Consecutive lines of one kind share a block (line breaks within it),
    // up to a few dozen, so that the viewer still lays out a long article a
    // screenful at a time.
    constexpr int kLinesPerBlock = 48;
    // -1 stands for "no line yet" and differs from the kinds, so the first item opens its block
    // through the branch below.
    int currentKind = -1, linesInBlock = 0;
    for (std::size_t k = 0; k < doc.Items.size(); ++k) {
        const DocItem& d = doc.Items[k];
        const int kind = static_cast<int>(d.Kind);
        const QTextCharFormat& base = formats[kind];
        // The gathered lines belong to the block before, so they are written first. The first item
        // formats the empty block that a cleared document already has; inserting one there would
        // leave a blank line at the top.
        if (kind != currentKind) {
            flush();
            if (currentKind < 0) {
                c.setBlockFormat(block);
                c.setBlockCharFormat(base);
                c.setCharFormat(base);
            } else {
                c.insertBlock(block, base);
            }
            currentKind = kind;
            linesInBlock = 1;
        } else if (linesInBlock >= kLinesPerBlock) {
            pending += QChar::ParagraphSeparator;
            linesInBlock = 1;
        } else {
            pending += QChar::LineSeparator;
            ++linesInBlock;
        }
        // The separator added above, or the new block, already makes the blank line.
        if (d.Kind == ParaKind::Empty || d.Text.empty())
            continue;
        // The search for a marker character is cheap and spares most of the work on ordinary
        // lines. Items from EmphasisEnd on and state texts keep their characters as they are.
        const bool emphasis = doc.ShowEmphasis && k < doc.EmphasisEnd && !doc.StateText &&
                              d.Text.find_first_of("*/_") != std::string::npos;
        // A line with neither a colon nor a dot is not searched for links.
        const bool maybeLink = d.Text.find_first_of(":.") != std::string::npos;
        std::vector<StyledRun> runs;
        if (emphasis)
            runs = EmphasisRuns(d.Text);
        std::vector<LinkSpan> links;
        if (maybeLink) {
            // The offsets of a link must fit the text that is shown, so when there are runs the
            // search goes over their joined texts and not over the raw line.
            if (runs.empty())
                links = FindLinks(d.Text);
            else {
                std::string visible;
                for (const StyledRun& r : runs)
                    visible += r.Text;
                links = FindLinks(visible);
            }
        }
        // A single run without a style is still plain and can be gathered with its neighbours.
        const bool styled = links.size() > 0 || (runs.size() > 1 || (runs.size() == 1 && runs[0].Style));
        if (!styled) {
            // The text of the run is used where there is one, since the run and not the raw line
            // is what the viewer shows.
            pending += runs.size() == 1 ? shown(runs[0].Text.data(), runs[0].Text.size())
                                        : shown(d.Text.data(), d.Text.size());
            continue;
        }
        // The queue may hold earlier lines and the break that starts this line, and both have to
        // come before the styled pieces.
        flush();
        if (runs.empty())
            runs.push_back({d.Text, 0});
        std::string visible;
        for (const StyledRun& r : runs)
            visible += r.Text;
        // Both count along the joined text in bytes: pos is where the current run starts, li the
        // next link that may still matter. li never goes back, which needs the links in ascending
        // order.
        std::size_t pos = 0, li = 0;
        for (const StyledRun& r : runs) {
            const std::size_t end = pos + r.Text.size();
            QTextCharFormat f = base;
            if (r.Style & kEmBold)
                f.setFontWeight(QFont::Bold);
            if (r.Style & kEmItalic)
                f.setFontItalic(true);
            if (r.Style & kEmUnderline)
                f.setFontUnderline(true);
            std::size_t p = pos;
            // Cuts the run where links begin and end. A run from 0 to 20 with a link from 5 to 12
            // gives the pieces 0 to 5, 5 to 12 and 12 to 20. A link that crosses into the next run
            // is written in two pieces with the same target.
            while (p < end) {
                while (li < links.size() && links[li].To <= p)
                    ++li;
                std::size_t stop = end;
                QTextCharFormat piece = f;
                if (li < links.size() && links[li].From <= p) {
                    stop = std::min(end, links[li].To);
                    piece.setAnchor(true);
                    piece.setAnchorHref(Q(links[li].Target));
                    piece.setFontUnderline(true);
                    piece.setForeground(QApplication::palette().color(QPalette::Link));
                } else if (li < links.size()) {
                    stop = std::min(end, links[li].From);
                }
                c.insertText(shown(visible.data() + p, stop - p), piece);
                p = stop;
            }
            pos = end;
        }
        // Without this the lines gathered next would go on in the format of the last piece,
        // perhaps as part of a link.
        c.setCharFormat(base);
    }
    flush();
    c.endEditBlock();
}

// --- pictures -----------------------------------------------------------------------

LoadedPicture LoadPictureFile(const QString& path) {
    // The limit is a static setting of QImageReader for the whole program, so it is set again
    // before each use.
    QImageReader::setAllocationLimit(kPictureAllocationLimitMB);
    LoadedPicture p;
    QImageReader r(path);
    // The format is taken from the file's contents, so a wrong file extension does not matter.
    r.setDecideFormatFromContent(true);
    if (!r.canRead()) {
        p.Error = QStringLiteral("Unsupported Image File");
        return p;
    }
    const QSize size = r.size();
    // Checks the size given in the picture's header before any pixels are decoded, at four bytes
    // per pixel. The product is formed in 64 bits: 40000 by 40000 needs 6400000000 bytes, which an
    // int cannot hold. A format that does not tell its size is left to the reader's own limit.
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() * 4 >
                              static_cast<qint64>(kPictureAllocationLimitMB) * 1024 * 1024) {
        p.Error = QStringLiteral("Corrupt Image File");
        return p;
    }
    if (!r.read(&p.Image) || p.Image.isNull()) {
        // A failed read can leave part of a picture behind. Callers test the image for null, so it
        // is emptied whenever an error is set.
        p.Image = QImage();
        p.Error = QStringLiteral("Corrupt Image File");
    }
    return p;
}

// Gives a null image for a value that is empty, too long, not a PNG or too large in either
// direction, and ShowFaces then tries the other kind of face.
QImage LoadFaceImage(const std::string& value) {
    if (value.empty() || value.size() > kFaceMaxBase64)
        return {};
    const std::string bytes = DecodeBase64Text(value);
    // The buffer reads from these bytes without owning them, so they have to outlive it and the
    // reader.
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::setAllocationLimit(kPictureAllocationLimitMB);
    QImageReader r(&buffer, "png");
    const QSize size = r.size();
    // The size comes from the header, so an oversized picture is refused before it is decoded.
    // Here an unknown size is refused as well.
    if (!size.isValid() || size.width() > kFaceMaxSide || size.height() > kFaceMaxSide)
        return {};
    QImage img;
    if (!r.read(&img))
        return {};
    return img;
}

// Gives a null image when the value is empty or cannot be decoded. A set bit is black and a clear
// bit white.
QImage XFaceImage(const std::string& value) {
    XFaceBits bits{};
    if (value.empty() || DecodeXFace(value, bits) < 0)
        return {};
    QImage img(kXFaceSize, kXFaceSize, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    // Six bytes hold the 48 one-bit pixels of a row, but QImage pads each row to a multiple of
    // four bytes, here eight. The rows are therefore copied one at a time.
    for (int y = 0; y < kXFaceSize; ++y)
        std::memcpy(img.scanLine(y), bits.data() + y * 6, 6);
    return img;
}

QString PictureHint(const QString& fileName, const QSize& size) {
    return QStringLiteral("Filename: ") + fileName + QStringLiteral("\nDimensions: ") + QString::number(size.width()) +
           QStringLiteral(" X ") + QString::number(size.height()) +
           QStringLiteral("\n\nDrag the upper left corner of the image outside\nof the preview to make the image larger.");
}

// --- the browser --------------------------------------------------------------------

MessagePaneBrowser::MessagePaneBrowser(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("edtMessagePane"));
    setReadOnly(true);
    // The browser never follows a link itself; mousePressEvent reports it, and the viewer decides
    // what to do.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QSize MessagePaneBrowser::sizeHint() const {
    // What the window keeps for the article where it can: the lines for
    // reading in the text's font, below the document's top margin.
    QSize s = QTextBrowser::sizeHint();
    QFont text = font();
    // Without a settings snapshot the widget's own font is measured instead.
    if (const auto settings = CurrentSettings()) {
        const ViewerFontSpec shown = ViewerStyleFrom(*settings, QtSystemColour).Text;
        text.setFamilies(FamiliesOf(shown, "sans-serif"));
        // A size of zero or less would be invalid for the font, so the widget's own size stays.
        if (shown.Size > 0)
            text.setPointSize(shown.Size);
        text.setBold(shown.Bold);
    }
    const int lines = ReadingLines(text.pointSizeF(), DefaultViewerFontSize(LookEnvironment{}));
    const double height = lines * LineHeight(text) + document()->documentMargin();
    s.setHeight(static_cast<int>(std::ceil(height)) + 2 * frameWidth());
    return s;
}

// Measures by laying out one short line and remembers the result together with its font, because
// the size hint can be asked for often. A negative height means that nothing has been measured
// yet, and another font starts a new measurement.
double MessagePaneBrowser::LineHeight(const QFont& font) const {
    // A line as the document lays it out, which rounds the font's metrics.
    if (lineHeight_ < 0 || font != lineFont_) {
        QTextLayout layout(QStringLiteral("Mg"), font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        lineFont_ = font;
        lineHeight_ = line.isValid() ? line.height() : QFontMetricsF(font).lineSpacing();
    }
    return lineHeight_;
}

// The base class is not called, so the browser's own key handling does not run here; what a key
// does is decided by whoever listens to KeyDown. Accepting the event keeps it from travelling on
// to the parent widget.
void MessagePaneBrowser::keyPressEvent(QKeyEvent* event) {
    emit KeyDown(event);
    event->accept();
}

// A middle click ends here. A left click on a link is reported and goes no further, so it does not
// move the cursor or start a selection. A right click on a link is reported and then handled as
// usual.
void MessagePaneBrowser::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        emit MiddleClicked();
        return;
    }
    const QString link = anchorAt(event->pos());
    if (!link.isEmpty() && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        emit LinkPressed(link, event->button() == Qt::LeftButton);
        if (event->button() == Qt::LeftButton)
            return;
    }
    QTextBrowser::mousePressEvent(event);
}

void MessagePaneBrowser::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class goes first, so its selection of the word is already made when the signal is
    // handled.
    QTextBrowser::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
}

// --- the picture preview -------------------------------------------------------------

PicturePreview::PicturePreview(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("imgPreview"));
    setAlignment(Qt::AlignCenter);
    // With the ignored size policy and a minimum of one pixel, a large picture does not push the
    // layout apart, and the preview can be dragged as narrow as the user likes.
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PicturePreview::SetPicture(const QImage& image) {
    image_ = image;
    Rescale();
}

// Scales from the full picture each time, so repeated resizing does not blur it further. Pictures
// are made smaller but never larger: 800 by 600 in a space of 400 by 400 becomes 400 by 300, while
// 100 by 100 stays as it is.
void PicturePreview::Rescale() {
    if (image_.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    QPixmap pm = QPixmap::fromImage(image_);
    if (pm.width() > width() || pm.height() > height())
        pm = pm.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(pm);
}

void PicturePreview::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Rescale();
}

// Holding the left button opens the large preview. Without a picture, or while one is already
// open, the press is handled like that of an ordinary label.
void PicturePreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || overlay_ || image_.isNull()) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Sent before the window appears, so that the list is already frozen; the matching signal
    // follows on release.
    emit LargePreviewStarted();
    // The window has no parent and so can reach beyond the pane. It lets mouse events through, and
    // the label keeps receiving the moves and the release because the button was pressed on it.
    overlay_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    overlay_->setObjectName(QStringLiteral("LargePreview"));
    overlay_->setAttribute(Qt::WA_DeleteOnClose);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->setScaledContents(true);
    DrawLargePreview();
}

void PicturePreview::mouseMoveEvent(QMouseEvent* event) {
    if (overlay_)
        DrawLargePreview();
    QLabel::mouseMoveEvent(event);
}

void PicturePreview::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && overlay_) {
        // Closing also deletes the window because of WA_DeleteOnClose, so the pointer is cleared
        // at once and a new press can open another.
        overlay_->close();
        overlay_ = nullptr;
        emit LargePreviewEnded();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// The lower right corner stays at that of the preview, and the cursor pulls the upper left one.
void PicturePreview::DrawLargePreview() {
    if (!overlay_)
        return;
    const QPoint cursor = QCursor::pos();
    const QPoint corner = mapToGlobal(QPoint(width(), height()));
    // When the cursor is right of or below the fixed corner, the rectangle keeps a width and
    // height of at least one pixel instead of turning negative.
    PreviewRect r{std::min(cursor.x(), corner.x() - 1), std::min(cursor.y(), corner.y() - 1), corner.x(), corner.y()};
    r = LargePreviewRect(r, image_.width(), image_.height());
    // A QRect made from two points includes both, while Right and Bottom lie just outside. Left
    // 100 and Right 300 therefore give a width of 200 only with the 1 taken off.
    const QRect rect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
    overlay_->setPixmap(QPixmap::fromImage(image_.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    overlay_->setGeometry(rect);
    overlay_->show();
    overlay_->raise();
}

// --- the pane -------------------------------------------------------------------------

MessagePane::MessagePane(MessageViewer& viewer, QWidget* parent) : QWidget(parent), viewer_(viewer) {
    setObjectName(QStringLiteral("pnlPreviewPaneContent"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // The three Build methods have to run before the setters at the end, which use the actions and
    // labels they create.
    BuildToolbar();
    lay->addWidget(TBXToolViewMenu);
    BuildArticleInfo();
    lay->addWidget(tbxArticleInfo);
    BuildViewer();
    lay->addWidget(tdcSplitterPicture, 1);
    auto s = CurrentSettings();
    // Setting a check mark sends toggled but not triggered, to which the menu is connected, so
    // these presets do not switch the options in the viewer.
    SetOptionChecks(s->ShowHeaders, s->ShowQuotedText, s->ShowEmphasis, viewer_.AutoRetrieve);
    ClearPane();
    SetReplyEnabled(false);
    SetCopyEnabled(false);
    SetNavigation({});
}

void MessagePane::BuildToolbar() {
    TBXToolViewMenu = new QToolBar(this);
    TBXToolViewMenu->setObjectName(QStringLiteral("TBXToolViewMenu"));
    TBXToolViewMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto add = [&](const char* caption, const char* name) {
        QAction* a = TBXToolViewMenu->addAction(tr(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuReply = add("&Reply to Group", "mnuReply");
    connect(mnuReply, &QAction::triggered, this, [this] { viewer_.Reply(); });
    TBXToolViewMenu->addSeparator();
    mnuTop = add("&Top", "mnuTop");
    mnuUp = add("&Up", "mnuUp");
    mnuDown = add("&Down", "mnuDown");
    mnuBottom = add("&Bottom", "mnuBottom");
    mnuNextUnread = add("Next &Unread", "mnuNextUnread");
    mnuNextThread = add("Next &Thread", "mnuNextThread");
    const std::pair<QAction*, NavItem> nav[] = {{mnuTop, navTop},       {mnuUp, navUp},
                                                {mnuDown, navDown},     {mnuBottom, navBottom},
                                                {mnuNextUnread, navNextUnread}, {mnuNextThread, navNextThread}};
    // The item is copied into the handler because nav is a local array that is gone when the
    // action is used.
    for (const auto& [a, item] : nav)
        connect(a, &QAction::triggered, this, [this, item = item] { viewer_.Navigate(item); });
    TBXToolViewMenu->addSeparator();
    mnuShowHeaders = add("Headers", "mnuShowHeaders");
    // Qt flips the check mark before triggered arrives, and the viewer then changes the option
    // itself. SetOptionChecks brings the mark in line with a given state.
    mnuShowHeaders->setCheckable(true);
    connect(mnuShowHeaders, &QAction::triggered, this, [this] { viewer_.ToggleHeaders(); });
    mnuQuotedText = add("Quoted Text", "mnuQuotedText");
    mnuQuotedText->setCheckable(true);
    connect(mnuQuotedText, &QAction::triggered, this, [this] { viewer_.ToggleQuotedText(); });
    mnuEmphasis = add("Emphasis", "mnuEmphasis");
    mnuEmphasis->setCheckable(true);
    connect(mnuEmphasis, &QAction::triggered, this, [this] { viewer_.ToggleEmphasis(); });
    QAction* options = add("&Options", "mnuViewerOptions");
    auto* optionsMenu = new QMenu(this);
    mnuShoeArticleInfo = optionsMenu->addAction(tr("Show Article Info"));
    mnuShoeArticleInfo->setObjectName(QStringLiteral("mnuShoeArticleInfo"));
    connect(mnuShoeArticleInfo, &QAction::triggered, this, [this] { tbxArticleInfo->show(); });
    mnuAutoRetrieve = optionsMenu->addAction(tr("Automatically &Retrieve Article When Selected"));
    mnuAutoRetrieve->setObjectName(QStringLiteral("mnuAutoRetrieve"));
    mnuAutoRetrieve->setCheckable(true);
    connect(mnuAutoRetrieve, &QAction::triggered, this, [this] { viewer_.ToggleAutoRetrieve(); });
    options->setMenu(optionsMenu);
    // Makes a plain click on the button open its menu instead of triggering the action, which is
    // connected to nothing.
    if (auto* b = qobject_cast<QToolButton*>(TBXToolViewMenu->widgetForAction(options)))
        b->setPopupMode(QToolButton::InstantPopup);
    mnuZoomViewer = add("&Zoom", "mnuZoomViewer");
    mnuZoomViewer->setToolTip(tr("Zoom Viewer"));
    connect(mnuZoomViewer, &QAction::triggered, this, [this] {
        if (ZoomViewer)
            ZoomViewer();
    });
}

void MessagePane::BuildArticleInfo() {
    tbxArticleInfo = new QWidget(this);
    tbxArticleInfo->setObjectName(QStringLiteral("tbxArticleInfo"));
    auto* grid = new QGridLayout(tbxArticleInfo);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    // The values come from message headers, so they are shown as plain text; otherwise Qt could
    // take something like a tag in a subject for markup. The ignored width lets a long subject be
    // cut off instead of widening the window.
    auto value = [&](const char* name) {
        auto* l = new QLabel(tbxArticleInfo);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return l;
    };
    const char* captions[] = {"From:", "Subject:", "Date:", "Newsgroup:"};
    lblArticleSender = value("lblArticleSender");
    lblArticleSubject = value("lblArticleSubject");
    lblArticleDate = value("lblArticleDate");
    lblNewsgroup = value("lblNewsgroup");
    QLabel* values[] = {lblArticleSender, lblArticleSubject, lblArticleDate, lblNewsgroup};
    // The captions and the value labels are matched by position, so both arrays have to keep the
    // same order.
    for (int k = 0; k < 4; ++k) {
        auto* c = new QLabel(tr(captions[k]), tbxArticleInfo);
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
        grid->addWidget(c, k, 0);
        grid->addWidget(values[k], k, 1);
    }
    grid->setColumnStretch(1, 1);
    TBXSubmenuItem1 = new QToolButton(tbxArticleInfo);
    TBXSubmenuItem1->setObjectName(QStringLiteral("TBXSubmenuItem1"));
    TBXSubmenuItem1->setText(tr("Copy"));
    TBXSubmenuItem1->setPopupMode(QToolButton::InstantPopup);
    auto* copyMenu = new QMenu(TBXSubmenuItem1);
    connect(copyMenu->addAction(tr("&Author to clipbord")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(lblArticleSender->text()); });
    connect(copyMenu->addAction(tr("&Subject to clipboard")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(lblArticleSubject->text()); });
    TBXSubmenuItem1->setMenu(copyMenu);
    grid->addWidget(TBXSubmenuItem1, 0, 2, Qt::AlignTop);
    pnlXFace = new QWidget(tbxArticleInfo);
    pnlXFace->setObjectName(QStringLiteral("pnlXFace"));
    // A fixed size keeps the header lines in place whatever the size of the picture; 51 by 50
    // leaves a small margin around a 48 pixel face. The panel spans the four rows.
    pnlXFace->setFixedSize(51, 50);
    imgXFace = new QLabel(pnlXFace);
    imgXFace->setObjectName(QStringLiteral("imgXFace"));
    imgXFace->setAlignment(Qt::AlignCenter);
    imgXFace->setGeometry(0, 0, 51, 50);
    grid->addWidget(pnlXFace, 0, 3, 4, 1, Qt::AlignRight | Qt::AlignVCenter);
}

void MessagePane::BuildViewer() {
    tdcSplitterPicture = new TdcSplitter(Qt::Horizontal, TdcSplitter::Collapse::Second, this);
    tdcSplitterPicture->setObjectName(QStringLiteral("tdcSplitterPicture"));
    edtMessagePane = new MessagePaneBrowser(tdcSplitterPicture);
    // Two lines of text are the least: in a small window the preview keeps
    // its share of the height beside the list by giving up text lines.
    edtMessagePane->setMinimumHeight(2 * edtMessagePane->fontMetrics().lineSpacing() +
                                     2 * edtMessagePane->frameWidth());
    pnlImagePreview = new QWidget(tdcSplitterPicture);
    pnlImagePreview->setObjectName(QStringLiteral("pnlImagePreview"));
    pnlImagePreview->setAutoFillBackground(true);
    QPalette pal = pnlImagePreview->palette();
    // Uses the background of text fields, so that the preview looks like a continuation of the
    // text beside it.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    pnlImagePreview->setPalette(pal);
    auto* pl = new QGridLayout(pnlImagePreview);
    pl->setContentsMargins(0, 0, 0, 0);
    lblImageCaption = new QLabel(tr("No Image"), pnlImagePreview);
    lblImageCaption->setObjectName(QStringLiteral("lblImageCaption"));
    lblImageCaption->setAlignment(Qt::AlignCenter);
    imgPreview = new PicturePreview(pnlImagePreview);
    // The caption and the picture lie in the same cell on top of each other. SetPreviewCaption
    // hides the caption when it is empty, so that the picture is left alone there.
    pl->addWidget(lblImageCaption, 0, 0);
    pl->addWidget(imgPreview, 0, 0);
    tdcSplitterPicture->addWidget(edtMessagePane);
    tdcSplitterPicture->addWidget(pnlImagePreview);
    // Extra width goes to the text when the window grows, while the preview keeps its own.
    tdcSplitterPicture->setStretchFactor(0, 1);
    tdcSplitterPicture->setSizes({600, 185});
    popImageViewer = new QMenu(this);
    popImageViewer->setObjectName(QStringLiteral("popImageViewer"));
    imgPreview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(imgPreview, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The menu is filled by SetImageMenu and is empty for a message without pictures; then
        // nothing pops up.
        if (!popImageViewer->isEmpty())
            popImageViewer->popup(imgPreview->mapToGlobal(p));
    });
    connect(imgPreview, &PicturePreview::LargePreviewStarted, this, [this] {
        if (FreezeList)
            FreezeList();
    });
    connect(imgPreview, &PicturePreview::LargePreviewEnded, this, [this] {
        if (ThawList)
            ThawList();
    });

    mnuMessagePane = new QMenu(this);
    mnuMessagePane->setObjectName(QStringLiteral("mnuMessagePane"));
    mFind = mnuMessagePane->addAction(tr("&Find"));
    mFind->setObjectName(QStringLiteral("mFind"));
    connect(mFind, &QAction::triggered, this, [this] {
        QString text;
        if (PromptForText(tr("Find"), tr("Find what:"), text, this) && !text.isEmpty())
            FindInPane(text);
    });
    mnuMessagePane->addSeparator();
    mCopy = mnuMessagePane->addAction(tr("&Copy"));
    mCopy->setObjectName(QStringLiteral("mCopy"));
    connect(mCopy, &QAction::triggered, edtMessagePane, &QTextEdit::copy);
    mSelectAll = mnuMessagePane->addAction(tr("Select &All"));
    mSelectAll->setObjectName(QStringLiteral("mSelectAll"));
    connect(mSelectAll, &QAction::triggered, edtMessagePane, &QTextEdit::selectAll);
    mnuMessagePane->addSeparator();
    mnuROT13 = mnuMessagePane->addAction(tr("&ROT13 Encode/Decode"));
    mnuROT13->setObjectName(QStringLiteral("mnuROT13"));
    connect(mnuROT13, &QAction::triggered, this, &MessagePane::Rot13Selection);
    mnuInternetSearch = mnuMessagePane->addAction(tr("Google &Search "));
    mnuInternetSearch->setObjectName(QStringLiteral("mnuInternetSearch"));
    connect(mnuInternetSearch, &QAction::triggered, this, [this] { ShellOpen(S(InternetSearchUrl())); });
    mnuMessagePane->addSeparator();
    mReplytoGroup = mnuMessagePane->addAction(tr("Reply to &Group"));
    mReplytoGroup->setObjectName(QStringLiteral("mReplytoGroup"));
    connect(mReplytoGroup, &QAction::triggered, this, [this] { viewer_.Reply(); });
    // The entries depend on the text and the selection, so they are enabled just before the menu
    // opens rather than on each change.
    connect(mnuMessagePane, &QMenu::aboutToShow, this, &MessagePane::UpdatePaneMenu);
    connect(edtMessagePane, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mnuMessagePane->popup(edtMessagePane->viewport()->mapToGlobal(p)); });

    connect(edtMessagePane, &MessagePaneBrowser::KeyDown, this, &MessagePane::HandleKey);
    connect(edtMessagePane, &MessagePaneBrowser::LinkPressed, this,
            [this](const QString& link, bool left) { viewer_.LinkClicked(S(link), left); });
    connect(edtMessagePane, &MessagePaneBrowser::MiddleClicked, this, [this] {
        // The setting is read at the time of the click, so a change takes effect without
        // rebuilding the pane.
        if (CurrentSettings()->MMB_SKRead)
            viewer_.SKReadFromMessage();
    });
    connect(edtMessagePane, &MessagePaneBrowser::DoubleClicked, this, [this] { viewer_.RequestFocusedMessage(); });
}

// Looks up the key first and then the typed character, and carries out the action through the
// viewer or as a named command. Keys without an action end here, because the browser has already
// accepted them.
void MessagePane::HandleKey(QKeyEvent* event) {
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    MessageListController& list = viewer_.List();
    ViewerAction a = ViewerKeyDownAction(KeyFromQt(event->key()), ctrl);
    // The character is tried only if the key itself means nothing and Ctrl is not held. A
    // character outside Latin-1 becomes zero in the conversion.
    if (a == ViewerAction::None && !ctrl && !event->text().isEmpty())
        a = ViewerCharAction(event->text().at(0).toLatin1());
    // Handled before the check for a focused row, so Escape works in an empty list too.
    if (a == ViewerAction::Escape) {
        if (EscapeViewer)
            EscapeViewer();
        return;
    }
    if (list.FocusedRow() < 0)
        return;
    auto run = [this](const char* name) {
        if (RunCommand)
            RunCommand(name);
    };
    switch (a) {
        case ViewerAction::Request: viewer_.RequestFocusedMessage(); break;
        case ViewerAction::DeleteFromPane:
            // The command is run only while PaneTag is not negative.
            if (viewer_.PaneTag >= 0)
                run(msgcmd::DeleteFromPane);
            break;
        case ViewerAction::SaveAttachments: run(msgcmd::SaveAttachments); break;
        case ViewerAction::CreateKillFilter: run(msgcmd::CreateKillFilter); break;
        case ViewerAction::SaveMessages: run(msgcmd::SaveMessages); break;
        case ViewerAction::ThreadInteresting: run(msgcmd::ThreadInteresting); break;
        case ViewerAction::SKRead: viewer_.SKReadFromMessage(); break;
        // This is a different call from the toolbar's Headers button, which uses ToggleHeaders.
        case ViewerAction::ToggleHeaders: viewer_.ToggleHeadersUnstored(); break;
        case ViewerAction::ToggleQuoted: viewer_.ToggleQuotedText(); break;
        case ViewerAction::Up: viewer_.Navigate(navUp); break;
        case ViewerAction::Down: viewer_.Navigate(navDown); break;
        case ViewerAction::NextUnread: viewer_.Navigate(navNextUnread); break;
        case ViewerAction::NextThread: viewer_.Navigate(navNextThread); break;
        case ViewerAction::Launch: run(msgcmd::Launch); break;
        default: break;
    }
}

void MessagePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

// --- ViewerPane -----------------------------------------------------------------------

void MessagePane::ClearPane() {
    edtMessagePane->clear();
    imgPreview->SetPicture(QImage());
    imgPreview->setToolTip(QString());
    SetPreviewCaption(tr("No Image"));
    popImageViewer->clear();
    for (QLabel* l : {lblArticleSender, lblArticleSubject, lblArticleDate, lblNewsgroup})
        l->clear();
    // ShowFaces shows the panel but never hides it, so without this a message lacking a face would
    // keep the one before.
    imgXFace->clear();
    pnlXFace->hide();
    shownRef_.clear();
}

void MessagePane::SetReplyEnabled(bool enabled) {
    mnuReply->setEnabled(enabled);
    mReplytoGroup->setEnabled(enabled);
}

void MessagePane::SetCopyEnabled(bool enabled) { TBXSubmenuItem1->setEnabled(enabled); }

void MessagePane::SetMessageCommandsEnabled(bool enabled) {
    if (MessageCommands)
        MessageCommands(enabled);
}

void MessagePane::SetNavigation(const NavTargets& t) {
    // The order has to follow the NavItem values, because position k takes its state and hint from
    // target k.
    QAction* items[kNavItems] = {mnuTop, mnuUp, mnuDown, mnuBottom, mnuNextUnread, mnuNextThread};
    for (int k = 0; k < kNavItems; ++k) {
        items[k]->setEnabled(t[static_cast<std::size_t>(k)].Enabled);
        items[k]->setToolTip(Q(t[static_cast<std::size_t>(k)].Hint));
    }
}

void MessagePane::SetArticleInfo(const std::string& sender, TDateTime date, const std::string& subject,
                                 const std::string& newsgroup) {
    lblArticleSender->setText(Q(sender));
    lblArticleDate->setText(MessageDateTimeText(date));
    lblArticleSubject->setText(Q(subject));
    lblNewsgroup->setText(Q(newsgroup));
}

// Without a callback the list pane counts as not minimized.
bool MessagePane::PaneMinimized() { return ListPaneMinimized && ListPaneMinimized(); }

std::string MessagePane::SelectedText() {
    // Paragraph breaks of a selection come as U+2029.
    QString text = edtMessagePane->textCursor().selectedText();
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    return text.toStdString();
}

void MessagePane::ShowDocument(const ArticleDocument& doc) {
    // Filled apart and then handed to the viewer, which lays a whole new
    // document out a screenful at a time.
    auto* d = new QTextDocument(edtMessagePane);
    const ViewerStyle style = ViewerStyleFrom(*CurrentSettings(), QtSystemColour);
    FillViewerDocument(*d, doc, style);
    // The text is drawn on the background its colours were chosen for,
    // whenever the viewer was made.
    const QColor back = ToQColor(style.Background);
    // The colour is set on the browser and on its viewport, which is the part the text is painted
    // on. The comparison avoids a needless palette change for each message.
    for (QWidget* w : {static_cast<QWidget*>(edtMessagePane), edtMessagePane->viewport()})
        if (w->palette().color(QPalette::Base) != back) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, back);
            w->setPalette(p);
        }
    // The viewer frees its first document itself; later ones are ours.
    QTextDocument* old = edtMessagePane->document();
    // The parent is read before the new document is set, because the browser may free its own
    // first document during that call and old would then point nowhere.
    const bool ours = old && old->parent() == edtMessagePane;
    edtMessagePane->setDocument(d);
    if (ours)
        old->deleteLater();
    // Puts the cursor and the view at the top of the new article.
    edtMessagePane->moveCursor(QTextCursor::Start);
}

// A Face picture is preferred, and X-Face is tried when there is none or it cannot be read. If
// neither gives an image, the panel stays as ClearPane left it.
void MessagePane::ShowFaces(const FaceValues& faces) {
    QImage img = LoadFaceImage(faces.Face);
    if (img.isNull())
        img = XFaceImage(faces.XFace);
    if (img.isNull())
        return;
    imgXFace->setPixmap(QPixmap::fromImage(img));
    pnlXFace->show();
}

void MessagePane::SetImageMenu(const std::vector<std::string>& names, int workgroupID) {
    popImageViewer->clear();
    for (const std::string& n : names) {
        QAction* a = popImageViewer->addAction(Q(n));
        // The handler keeps its own copies of the name and the workgroup, since it runs long after
        // this method has returned.
        connect(a, &QAction::triggered, this, [this, name = Q(n), workgroupID] { ShowPicture(name, workgroupID); });
    }
}

void MessagePane::ShowPictures(const std::string& ref, const std::vector<std::string>& names, int workgroupID) {
    shownRef_ = ref;
    // If the preview is more than 5 pixels wide although the splitter still counts as minimized,
    // the splitter's state is corrected first, so that the pictures are loaded.
    if (pnlImagePreview->width() > 5 && tdcSplitterPicture->Minimized())
        tdcSplitterPicture->SetMinimized(false);
    // While the preview is minimized no file is looked up or decoded; the caption says how to get
    // the picture.
    if (tdcSplitterPicture->Minimized()) {
        SetPreviewCaption(tr("Click message to load image"));
        return;
    }
    SetPreviewCaption(tr("No Image"));
    // The pictures are loaded one after another into the same preview, in the order of the names.
    for (const std::string& n : names)
        LoadPreview(ref, n, workgroupID);
}

// Works on the row focused when the menu entry is chosen. The test for a negative row comes before
// the cast, which would turn -1 into a huge index.
void MessagePane::ShowPicture(const QString& fileName, int workgroupID) {
    const std::int64_t focused = viewer_.List().FocusedRow();
    if (focused < 0 || static_cast<std::size_t>(focused) >= viewer_.List().Rows().size())
        return;
    LoadPreview(std::string(viewer_.List().Rows().MessageRef(static_cast<std::size_t>(focused))), S(fileName),
                workgroupID);
}

void MessagePane::LoadPreview(const std::string& ref, const std::string& name, int workgroupID) {
    PictureSource src;
    RunGuiCommand(
        "Picture preview", [&] { src = viewer_.ResolvePicture(ref, name, workgroupID); }, {},
        LogReport("MessageView", "The picture could not be found", LogThrough(viewer_.List().Env().Host)));
    // The path stays empty when the lookup finds nothing, and then there is no file to read or to
    // remove.
    if (src.Path.empty()) {
        SetPreviewCaption(tr("Image not available"));
        return;
    }
    const QString path = QString::fromStdString(src.Path);
    LoadedPicture p = LoadPictureFile(path);
    // The picture is in memory by now, so a temporary copy is removed whether or not it could be
    // decoded. With the error code a failed removal does not throw and is ignored.
    if (src.Temporary) {
        std::error_code ec;
        std::filesystem::remove(src.Path, ec);
    }
    // Clears the picture shown before, so that the error text does not stand on top of it.
    if (p.Image.isNull()) {
        imgPreview->SetPicture(QImage());
        SetPreviewCaption(p.Error);
        return;
    }
    imgPreview->SetPicture(p.Image);
    imgPreview->setToolTip(PictureHint(path, p.Image.size()));
    SetPreviewCaption(QString());
}

// An empty text hides the label, which would otherwise lie over the picture in the same cell.
void MessagePane::SetPreviewCaption(const QString& text) {
    lblImageCaption->setText(text);
    lblImageCaption->setVisible(!text.isEmpty());
}

QString MessagePane::PreviewCaption() const { return lblImageCaption->text(); }

// Returns false when nothing is left to scroll, so the caller can do something else with the key.
// That includes a text that fits the pane, where the value and the maximum are equal from the
// start.
bool MessagePane::PageDown() {
    QScrollBar* bar = edtMessagePane->verticalScrollBar();
    if (!bar || bar->value() >= bar->maximum())
        return false;
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    return true;
}

void MessagePane::SetPane(int setting) {
    if (ApplyPane)
        ApplyPane(setting);
}

void MessagePane::SetListButtons(bool realRows, bool groupOpen) {
    if (ListButtons)
        ListButtons(realRows, groupOpen);
}

void MessagePane::SetOptionChecks(bool headers, bool quoted, bool emphasis, bool autoRetrieve) {
    mnuShowHeaders->setChecked(headers);
    mnuQuotedText->setChecked(quoted);
    mnuEmphasis->setChecked(emphasis);
    mnuAutoRetrieve->setChecked(autoRetrieve);
}

// --- pane menu ---------------------------------------------------------------------------

void MessagePane::UpdatePaneMenu() {
    const bool text = !edtMessagePane->document()->isEmpty();
    // A selection counts only in a document with text; copying, ROT13 and the web search all
    // depend on it.
    const bool selection = text && edtMessagePane->textCursor().hasSelection();
    mFind->setEnabled(text);
    mSelectAll->setEnabled(text);
    mCopy->setEnabled(selection);
    mnuROT13->setEnabled(selection);
    mnuInternetSearch->setEnabled(selection);
}

// Searches forward from the cursor and selects what it finds, so the same search again goes on to
// the next match. It does not start over at the top; reaching the end brings the message instead.
bool MessagePane::FindInPane(const QString& text) {
    if (edtMessagePane->find(text))
        return true;
    ShowMessage("No further matches found...", "No further text matches your search for \"" + S(text) + "\".",
                TaskIcon::Information);
    return false;
}

// Replaces the selection in the displayed document alone. Read-only stops the user's typing but
// not changes made through a cursor. ROT13 moves letters by 13 of 26 places, so applying it a
// second time to the same text brings back the original.
void MessagePane::Rot13Selection() {
    QTextCursor c = edtMessagePane->textCursor();
    if (!c.hasSelection())
        return;
    const std::u16string in = c.selectedText().toStdU16String();
    const std::u16string out = Rot13Text(in);
    c.insertText(QString::fromStdU16String(out));
}

QString MessagePane::InternetSearchUrl() const {
    return Q(WebSearchUrl(S(edtMessagePane->textCursor().selectedText())));
}

}  // namespace cvp
