/*
 * Builds the Settings dialog page by page and moves values between a settings snapshot and the
 * controls. The Build methods record each plain field as a pair of widget and member in bindings_;
 * FormShow walks the pairs to fill the controls and CollectValues walks them back, while fields
 * that need a conversion are handled by hand in both. Font looks and custom colours wait in
 * members, not in widgets. OK collects, commits through CommitSettings, publishes the result and
 * closes only when there is nothing to report. The Auto boxes, the exclusions and the body
 * conversion publish at once instead.
 */
#include "settings/ui/FrmSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "core/base/PauseWait.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/text/HeaderWords.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/Drawing.h"
#include "core/ui/EllipseEdit.h"
#include "core/ui/WheelForScrolling.h"
#include "settings/BodyStorage.h"
#include "settings/CipherKeys.h"
#include "settings/CvpIni.h"
#include "settings/DbSettingsStore.h"
#include "settings/FolderRules.h"
#include "settings/ThemeFile.h"
#include "settings/ui/FrmAutoDeleteExclusions.h"
#include "settings/ui/FrmFontDialog.h"
#include "settings/ui/FrmThemeFiles.h"
#include "settings/ui/SamplePanel.h"

namespace cvp {

namespace {

// Both directions go through UTF-8, so valid text put into a control with Q comes back unchanged
// through S.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }
std::string S(const QString& s) { return s.toStdString(); }

// One row serves three readers: BuildNavigator makes the tree node from it, NewPage takes the
// widget name and PageCaption the heading above the page.
struct PageDef {
    const char* Node;
    int Parent;  // index into the node table of the parent, -1 none
    // Index in the page stack, also kept in the tree item; -1 marks a heading that has no page.
    int Page;
    const char* Caption;
    const char* Name;
};

// A parent must stand before its children, because BuildNavigator looks it up among the items
// already made. Row and page numbers part company after the heading: "Fonts and Colors" is row 8
// without a page, so "Character Set" is row 9 but page 8, and its Parent 8 means the row.
constexpr PageDef kNodes[] = {
    {"General", -1, 0, "General", "TabGeneral"},
    {"Header Retrieval", -1, 1, "Header Retrieval", "TabHeaderRetrieval"},
    {"Message Viewing", -1, 2, "Message Viewing", "TabMessageView"},
    {"Article Retrieval", -1, 3, "Article Retrieval", "TabDownload"},
    {"Connection", -1, 4, "Connection", "TabSystem"},
    {"Default Folders", -1, 5, "Default Folders", "TabFolders"},
    {"Message Posting", -1, 6, "Message Posting", "TabReply"},
    {"Sounds", -1, 7, "Sounds", "TabSounds"},
    {"Fonts and Colors", -1, -1, nullptr, nullptr},
    {"Character Set", 8, 8, "Character Set", "TabCharacterSet"},
    {"Navigator", 8, 9, "Fonts and Colors - Navigator", "TabFontsNavigator"},
    {"Servers View", 8, 10, "Fonts and Colors - Server View", "TabFontsServers"},
    {"Workgroups View", 8, 11, "Fonts and Colors - Workgroups View", "TabFontsWorkgroups"},
    {"Queue", 8, 12, "Fonts and Colors - Queue", "TabFontsQueue"},
    {"Message List", 8, 13, "Fonts and Colors - Message List", "TabFontsMessageList"},
    {"Message View", 8, 14, "Fonts and Colors - Message Viewer", "TabFontsMessageViewer"},
};

constexpr int kDesignPage = 5;  // Default Folders

// The position is the stored value: Radios gives each button its index as id, and that id goes
// into the settings and into theme files. Reordering would change the meaning of what is already
// saved. The 15 entries match kLastThemeIndex, which is 14.
const std::vector<const char*> kThemes = {
    "Default Theme", "Office XP Theme", "Office 11 XP Theme", "Office 11 XP Gradient Theme", "Outlook 2003 Theme",
    "Roma Theme",    "Tristan Theme",   "Zezio Theme",        "Athen Theme",                 "Dream Theme",
    "Nexos3 Theme",  "Nexos4 Theme",    "Nexos5 Theme",       "NexosX Theme",                "Office 2007"};

// Here the text counts, not the position: FormShow looks up the name from CharsetCodeToName and
// CollectValues hands back the selected text. The spelling has to agree with those names, while
// the order is free.
const std::vector<const char*> kCharsets = {
    "<Default>", "ANSI", "Arabic characters", "Baltic characters", "Chinese (Simplified)", "Chinese (Traditional)",
    "Cyrillic characters", "Eastern European", "Greek characters", "Hebrew characters", "Japanese characters",
    "Korean characters (Johab)", "Korean characters (Wansung)", "Macintosh", "OEM (Operating System Codepage)",
    "Symbols", "Thai characters", "Turkish characters", "Vietnamese characters"};

// The sound rows: tab and the names of the box and its test button, in
// [Sounds] key order.
struct SoundRow {
    // Tab number in BuildSounds: 0 Interface, 1 Queue, 2 Connection, 3 Attachment Processing.
    int Tab;
    const char* Box;
    const char* Button;
};
// A row's position is its index in SoundSlots(), SoundBoxes and the collected values, so the order
// must follow the slots and not the screen. The attachment row, at index 6, therefore stands
// between interface rows although it is shown on tab 3.
constexpr SoundRow kSoundRows[kSoundCount] = {
    {0, "edtEV_CVPStart", "btnEV_CVPStartPlay"},
    {0, "edtEV_PaneMinimized", "btnEV_PaneMinimized"},
    {0, "edtEV_PaneRestored", "btnEV_PaneRestored"},
    {0, "edtEV_OptimizeComplete", "btnEV_OptimizeComplete"},
    {0, "edtEV_StartScheduledTask", "btnEV_StartScheduledTask"},
    {0, "edtEV_PostError", "btnEV_PostError"},
    {3, "edtEV_AttachQueueEmpty", "btnEV_AttachQueueEmpty"},
    {0, "edtEV_MessagesLoaded", "btnEV_MessagesLoaded"},
    {1, "edtEV_QRefreshComplete", "btnEV_QRefreshComplete"},
    {1, "edtEV_QIdleNoError", "btnEV_QIdleNoError"},
    {1, "edtEV_QIdleWithError", "btnEV_QIdleWithError"},
    {2, "edtEV_ConnInit", "SpeedButton1"},
    {2, "edtEV_ConnError", "btnEV_ConnError"},
    {2, "edtEV_Connected", "btnEV_Connected"},
    {2, "edtEV_Disconnected", "btnEV_Disconnected"},
};
// Screen order within the Interface Events tab.
constexpr int kInterfaceOrder[] = {0, 1, 2, 7, 3, 4, 5};

struct FolderRow {
    const char* Box;
    const char* Label;
};
// The position is the index into FolderSlots() and FolderBoxes. Some indexes are used as plain
// numbers further down: 4 is the temp folder, 5 the bodies folder, 6 the headers folder and 8 the
// descript.ion path, so a new row in between means changing those places too.
constexpr FolderRow kFolderRows[kFolderCount] = {
    {"edtPicDir", "Pictures:"},           {"edtAudDir", "Audio:"},
    {"edtVidDir", "Video:"},              {"edtOtherDir", "Other:"},
    {"edtTempFolder", "Temp Folder:"},    {"edtBodiesFolder", "Bodies Folder:"},
    {"edtHeadersFolder", "Headers Folder:"}, {"edtBatchPath", "Batch Imports Path:"},
    {"edtGlobalIonPath", "Global descript.ion*"},
};

// The two automatic flags come in apart from the settings, because the dialog's own state can
// differ from the snapshot it was opened with.
ColourEnvironment ColourEnv(bool autoLine, bool autoStripe, const Settings& s) {
    ColourEnvironment env;
    env.AutoLineColor = autoLine;
    env.CustomGridLineColor = s.CustomGridLineColor;
    env.AutoStripeColor = autoStripe;
    env.CustomStripeColor = s.CustomStripeColor;
    env.system = [](ColourValue c) { return ResolveColour(c); };
    return env;
}

// Paints the resolved colour but keeps the unresolved one in the "colour" property. The label
// needs the automatic fill, as it draws no background otherwise.
void PaintPanel(QLabel* panel, ColourValue colour) {
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, ToQColor(ResolveColour(colour)));
    panel->setPalette(p);
    panel->setProperty("colour", static_cast<uint>(colour));
}

}  // namespace

// Searches by page number, not by row. SelectPage turns headings away before asking, as their row
// carries a null caption.
const char* FrmSettings::PageCaption(int index) {
    for (const PageDef& d : kNodes)
        if (d.Page == index)
            return d.Caption;
    return "";
}

// Works from opened_, the snapshot handed in, for the whole life of the dialog; settings published
// meanwhile are looked at only where a comment below says so.
FrmSettings::FrmSettings(std::shared_ptr<const Settings> opened, SettingsDialogEnv env, QWidget* parent)
    : QDialog(parent), opened_(std::move(opened)), env_(std::move(env)) {
    setObjectName(QStringLiteral("FrmSettings"));
    setWindowTitle(QStringLiteral("Corvane Pro"));
    setFixedSize(855, 657);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(0);
    auto* banner = new QLabel;
    banner->setObjectName(QStringLiteral("MainImage"));
    banner->setFixedHeight(73);
    {
        // White to silver down, white to the button face across.
        QPixmap picture(855, 73);
        QPainter painter(&picture);
        PaintGradientBitmap(painter, picture.rect(), 0x00FFFFFF, 0x00C0C0C0, 0x00FFFFFF,
                            ResolveColour(kSysBtnFace), false);
        painter.end();
        banner->setPixmap(picture);
    }
    // The layout sits on the picture label itself, so the title lies over the gradient instead of
    // beside it.
    auto* bannerRow = new QHBoxLayout(banner);
    auto* pro = new QLabel(QStringLiteral("Settings"));
    pro->setObjectName(QStringLiteral("ProLabel1"));
    QFont big = pro->font();
    big.setPointSize(24);
    pro->setFont(big);
    bannerRow->addSpacing(16);
    bannerRow->addWidget(pro);
    bannerRow->addStretch(1);
    all->addWidget(banner);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    tvSettingsNav = new QTreeWidget;
    tvSettingsNav->setObjectName(QStringLiteral("tvSettingsNav"));
    tvSettingsNav->setHeaderHidden(true);
    tvSettingsNav->setFixedWidth(204);
    SetVistaTreeGlyphs(tvSettingsNav);  // the Vista look (VistaLook is always on here)
    body->addWidget(tvSettingsNav);
    auto* right = new QVBoxLayout;
    JvGradientCaption1 = new QLabel;
    JvGradientCaption1->setObjectName(QStringLiteral("JvGradientCaption1"));
    QFont capFont = JvGradientCaption1->font();
    capFont.setPointSize(12);
    capFont.setBold(true);
    JvGradientCaption1->setFont(capFont);
    JvGradientCaption1->setAutoFillBackground(true);
    JvGradientCaption1->setContentsMargins(8, 4, 8, 4);
    {
        QPalette p = JvGradientCaption1->palette();
        p.setColor(QPalette::Window, palette().color(QPalette::Highlight));
        p.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
        JvGradientCaption1->setPalette(p);
    }
    right->addWidget(JvGradientCaption1);
    PgCtrlSettings = new QStackedWidget;
    PgCtrlSettings->setObjectName(QStringLiteral("PgCtrlSettings"));
    right->addWidget(PgCtrlSettings, 1);
    body->addLayout(right, 1);
    all->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 4, 8, 8);
    bottom->addStretch(1);
    AddOkCancel(bottom, this, nullptr, btnOK, btnCancel, {.cancelRejects = false});
    all->addLayout(bottom);
    connect(btnOK, &QPushButton::clicked, this, &FrmSettings::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &FrmSettings::btnCancelClick);

    // The calls run in rising page order, and the font pages continue with 9 to 14. NewPage
    // inserts at its page number, and an index past the end of a stack merely appends, so a
    // different order would part stack index and page number.
    BuildGeneral();
    BuildHeaderRetrieval();
    BuildMessageViewing();
    BuildArticleRetrieval();
    BuildConnection();
    BuildFolders();
    BuildPosting();
    BuildSounds();
    BuildCharacterSet();
    // The looks and custom colours must be loaded before BuildFontPages, since AddSample draws
    // each sample from panels_ as soon as it exists.
    panels_ = PanelsFromSettings(*opened_);
    customGridLineColor_ = opened_->CustomGridLineColor;
    customStripeColor_ = opened_->CustomStripeColor;
    BuildFontPages();
    BuildNavigator();
    // A wheel turned to scroll a page must not change the boxes it passes.
    KeepWheelForScrolling(PgCtrlSettings);
    // Comes last because it finds controls of all pages by name and selects a node in the finished
    // tree.
    FormShow();
}

// Puts the page into a scroll area and the scroll area, not the page, into the stack;
// ShowFieldPage relies on this nesting. The page always gets a QVBoxLayout, which is what lets the
// Build methods cast its layout without a check.
QWidget* FrmSettings::NewPage(int index) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    for (const PageDef& d : kNodes)
        if (d.Page == index)
            page->setObjectName(Q(d.Name));
    auto* lay = new QVBoxLayout(page);
    lay->setAlignment(Qt::AlignTop);
    scroll->setWidget(page);
    PgCtrlSettings->insertWidget(index, scroll);
    return page;
}

// Files the box under its name for Control and binds it when a member is given. A box without a
// member, such as chkTopPost or chkGroupApply, is left to FormShow and CollectValues to handle by
// name.
QCheckBox* FrmSettings::Check(QVBoxLayout* to, const char* name, const char* caption, bool Settings::*member) {
    auto* box = new QCheckBox(Q(caption));
    box->setObjectName(Q(name));
    to->addWidget(box);
    byName_[name] = box;
    if (member)
        bindings_.push_back({box, member});
    return box;
}

// The range also limits what is collected later, because setValue clamps. With the rollback range
// of 0 to 20, a stored 50 is shown as 20 and CollectValues then reads 20, even if the user never
// touched the box.
QSpinBox* FrmSettings::Spin(QVBoxLayout* to, const char* name, const char* caption, std::int32_t Settings::*member,
                            int min, int max, const char* suffix) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(Q(caption));
    auto* spin = new QSpinBox;
    spin->setObjectName(Q(name));
    spin->setRange(min, max);
    spin->setMinimumWidth(110);
    label->setBuddy(spin);
    row->addWidget(label);
    row->addWidget(spin);
    if (suffix)
        row->addWidget(new QLabel(Q(suffix)));
    row->addStretch(1);
    to->addLayout(row);
    byName_[name] = spin;
    if (member)
        bindings_.push_back({spin, member});
    return spin;
}

// A maxLength of 0 or less keeps the line edit's own limit. A longer stored text is cut when
// FormShow sets it: with the limit of 3 for the reply prefix, ">>>>" becomes ">>>" and is
// collected that way.
QLineEdit* FrmSettings::Edit(QVBoxLayout* to, const char* name, const char* caption, std::string Settings::*member,
                             int maxLength, bool password) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(Q(caption));
    auto* edit = new QLineEdit;
    edit->setObjectName(Q(name));
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit, 1);
    to->addLayout(row);
    byName_[name] = edit;
    if (member)
        bindings_.push_back({edit, member});
    return edit;
}

QComboBox* FrmSettings::Combo(QVBoxLayout* to, const char* name, const char* caption, Member member,
                              const std::vector<const char*>& items) {
    auto* row = new QHBoxLayout;
    auto* combo = new QComboBox;
    combo->setObjectName(Q(name));
    for (const char* i : items)
        combo->addItem(Q(i));
    if (caption && *caption) {
        auto* label = new QLabel(Q(caption));
        label->setBuddy(combo);
        row->addWidget(label);
    }
    row->addWidget(combo);
    row->addStretch(1);
    to->addLayout(row);
    byName_[name] = combo;
    // A null pointer of the std::string kind is the sign for "not bound", which is why cmbCharSet
    // and cmbGlobalExpiration pass a cast nullptr. Members of the other kinds are bound as they
    // come, without a null check.
    if (!std::holds_alternative<std::string Settings::*>(member) || std::get<std::string Settings::*>(member))
        bindings_.push_back({combo, member});
    return combo;
}

// The id of each button is its index in the items, and that id is the value stored for a bound
// member. The items run down a column before the next one starts.
QButtonGroup* FrmSettings::Radios(QVBoxLayout* to, const char* name, const char* caption,
                                  std::int32_t Settings::*member, const std::vector<const char*>& items, int columns) {
    auto* box = new QGroupBox(Q(caption));
    box->setObjectName(Q(name));
    auto* grid = new QGridLayout(box);
    auto* group = new QButtonGroup(box);
    group->setObjectName(Q(std::string(name) + "Group"));
    // Rounds up so that each item finds a place: 15 themes in 3 columns give (15 + 2) / 3 = 5
    // rows, and item 7 then lands in row 7 % 5 = 2, column 7 / 5 = 1.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        auto* r = new QRadioButton(Q(items[static_cast<std::size_t>(i)]));
        group->addButton(r, i);
        grid->addWidget(r, i % rows, i / rows);
    }
    to->addWidget(box);
    byName_[name] = box;
    // The group box is what gets bound, as a button group is not a widget. The group was made a
    // child of the box, so FormShow and CollectValues can find it from there.
    if (member)
        bindings_.push_back({box, member});
    return group;
}

void FrmSettings::HelpButton(QVBoxLayout* to, const char* name, const char* topic) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* help = new QPushButton(QStringLiteral("Help"));
    help->setObjectName(Q(name));
    row->addWidget(help);
    to->addStretch(1);
    to->addLayout(row);
    // The topic is copied into the handler, so the click does not depend on the caller's pointer.
    // OpenHelp may be unset; the button then does nothing.
    const std::string t = topic;
    connect(help, &QPushButton::clicked, this, [this, t] {
        if (env_.OpenHelp)
            env_.OpenHelp(t);
    });
}

// The sample has to be in samples_ before ShowPanel runs, since that method reaches it through the
// array and skips a panel whose entry is null.
void FrmSettings::AddSample(QVBoxLayout* to, FontPanel panel) {
    const FontPanelInfo& info = PanelInfo(panel);
    auto* sample = new SamplePanel(Q(info.Caption));
    sample->setObjectName(Q(info.Name));
    connect(sample, &SamplePanel::Clicked, this, [this, panel] { PanelClick(panel); });
    to->addWidget(sample);
    samples_[static_cast<std::size_t>(panel)] = sample;
    byName_[info.Name] = sample;
    ShowPanel(panel);
}

void FrmSettings::RestoreButton(QVBoxLayout* to, const char* name, FontPage page) {
    auto* b = new QPushButton(QStringLiteral("Restore Defaults"));
    b->setObjectName(Q(name));
    connect(b, &QPushButton::clicked, this, [this, page] { RestoreClick(page); });
    auto* row = new QHBoxLayout;
    row->addWidget(b);
    row->addStretch(1);
    to->addLayout(row);
}

// Redraws all samples after any change, because one panel can alter how another looks: a grey text
// is drawn against the text colour of its base panel, and a single pick can be applied to more
// than the panel clicked.
void FrmSettings::ShowPanels() {
    for (int i = 0; i < kFontPanelCount; ++i)
        ShowPanel(static_cast<FontPanel>(i));
}

void FrmSettings::ShowPanel(FontPanel panel) {
    SamplePanel* sample = samples_[static_cast<std::size_t>(panel)];
    if (!sample)
        return;
    sample->SetLook(panels_[panel], GreyBase(panel));
}

std::optional<TColor> FrmSettings::GreyBase(FontPanel panel) const {
    // A grey is drawn as the list and the viewer draw it.
    if (const std::optional<FontPanel> base = GreyTextBase(panel))
        return panels_[*base].Text;
    return std::nullopt;
}

// Takes one of three ways: quote levels 2 to 4 choose just a text colour, panels with a FontPicker
// open the font dialog, and panels without one ignore the click. The result goes into panels_ and
// reaches the settings with OK, so Cancel discards it.
void FrmSettings::PanelClick(FontPanel panel) {
    if (panel == FontPanel::QuoteLevel2 || panel == FontPanel::QuoteLevel3 || panel == FontPanel::QuoteLevel4) {
        QColorDialog d(ToQColor(ResolveColour(panels_[panel].Text)), this);
        d.setObjectName(QStringLiteral("JvColorDialog"));
        if (d.exec() != QDialog::Accepted)
            return;
        panels_[panel].Text = FromQColor(d.selectedColor());
        ShowPanels();
        return;
    }
    const std::optional<FontPicker> picker = PickerOf(panel);
    if (!picker)
        return;
    const std::optional<PanelLook> sample = FrmFontDialog::Pick(this, panels_[panel], *picker, GreyBase(panel));
    if (!sample)
        return;
    bool same = false;
    // Asked only after the font dialog was accepted, and before the pick is applied, since the
    // answer decides how far the background spreads. Anything but Yes, a closed box included,
    // counts as No.
    if (PickAsksSameBackground(panel)) {
        TaskDialog q;
        q.icon = TaskIcon::Question;
        q.instruction = "Use same background for all status color pairs (recommended)?";
        q.content =
            "Corvane Pro allows you to specify a different background color for each status color pair. If you "
            "want the same background color for all pairs, click \"Yes\".";
        q.commonButtons = kButtonYes | kButtonNo;
        same = Prompts().Show(q).result == kResultYes;
    }
    ApplyFontPick(panels_, panel, *sample, same);
    ShowPanels();
}

namespace {
// Reports a click on a plain panel.
class ClickFilter : public QObject {
public:
    // A label has no clicked signal, so the left button's release is watched instead. The panel is
    // passed as owner, which makes it delete the filter together with itself.
    ClickFilter(QObject* owner, std::function<void()> onClick) : QObject(owner), onClick_(std::move(onClick)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            onClick_();
        // Returning false lets the event go on to the panel as usual.
        return false;
    }

private:
    std::function<void()> onClick_;
};
}  // namespace

void FrmSettings::pnlColourClick(bool gridLines) {
    QLabel* panel = gridLines ? pnlGridLines : pnlStripeColor;
    // Starts from the colour on show, which is the computed one while "Auto" is ticked. The pick
    // is held in the custom colour member until CollectValues reads it.
    QColorDialog d(panel->palette().color(QPalette::Window), this);
    d.setObjectName(gridLines ? QStringLiteral("dlgGridLineColor") : QStringLiteral("dlgStripeColor"));
    if (d.exec() != QDialog::Accepted)
        return;
    const TColor chosen = FromQColor(d.selectedColor());
    (gridLines ? customGridLineColor_ : customStripeColor_) = chosen;
    PaintPanel(panel, chosen);
}

void FrmSettings::RestoreClick(FontPage page) {
    RestoreDefaults(panels_, page, LookEnvironment{});
    // The panels do not carry this option back to the page: CollectValues reads it from the check
    // box, so the box has to be cleared by hand.
    if (page == FontPage::MessageList)
        Control<QCheckBox>("chkNoBold")->setChecked(false);
    ShowPanels();
}

namespace {
// Finds the group by type as the child Radios gave the group box; its button ids are the theme
// indexes.
QButtonGroup* ThemeGroup(const FrmSettings& f) {
    return f.Control<QGroupBox>("rgrpTheme")->findChild<QButtonGroup*>();
}
}  // namespace

void FrmSettings::btnThemeSaveClick() {
    FrmThemeSave d(env_.DataFolder, this);
    if (d.exec() != QDialog::Accepted)
        return;
    ThemeState t;
    // With nothing selected, both the button group and the combo box report -1. That is no valid
    // item of a theme file, so it is saved as 0, the first item.
    t.ThemeIndex = std::max(ThemeGroup(*this)->checkedId(), 0);
    t.HighlightStyle = std::max(Control<QComboBox>("cmbHighlightStyle")->currentIndex(), 0);
    // The file gets the looks as the dialog shows them now, including changes not yet confirmed
    // with OK.
    t.Panels = panels_;
    try {
        WriteThemeFile(d.FileName(), t);
    } catch (const ThemeFileError& e) {
        TaskDialog m;
        m.icon = TaskIcon::Error;
        m.instruction = e.what();
        Prompts().Show(m);
    }
}

void FrmSettings::btnThemeLoadClick() {
    FrmThemeLoad d(env_.DataFolder, this);
    if (d.exec() != QDialog::Accepted)
        return;
    // Filled from the present controls first, because ReadThemeFile leaves a target alone when the
    // file has no value for it. Without this, gaps in the file would reset those items to the
    // defaults of ThemeState.
    ThemeState t;
    t.ThemeIndex = ThemeGroup(*this)->checkedId();
    t.HighlightStyle = Control<QComboBox>("cmbHighlightStyle")->currentIndex();
    t.Panels = panels_;
    const ThemeLoadResult r = ReadThemeFile(d.FileName(), t);
    // A refused file has loaded nothing, so the controls stay as they are. In the other cases an
    // unknown theme index finds no button and leaves the choice unchanged.
    if (r.Result != ThemeLoadResult::Status::Refused) {
        // What was read before a bad value stays in the controls.
        if (QAbstractButton* b = ThemeGroup(*this)->button(t.ThemeIndex))
            b->setChecked(true);
        // setCurrentIndex with a number outside the list would leave the box without a selection,
        // so such a style is skipped.
        if (t.HighlightStyle >= 0 && t.HighlightStyle < Control<QComboBox>("cmbHighlightStyle")->count())
            Control<QComboBox>("cmbHighlightStyle")->setCurrentIndex(t.HighlightStyle);
        panels_ = t.Panels;
        ShowPanels();
    }
    // A refusal changed nothing and is shown as information; a bad value stopped the load halfway
    // and is shown as an error.
    if (!r.Ok()) {
        TaskDialog m;
        m.icon = r.Result == ThemeLoadResult::Status::Refused ? TaskIcon::Information : TaskIcon::Error;
        m.instruction = r.Message;
        Prompts().Show(m);
    }
}

void FrmSettings::BuildGeneral() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(0)->layout());
    Check(lay, "chkLoginPrompt", "Prompt for database login on startup (MySQL and MS-SQL only)", &Settings::LoginPrompt);
    Check(lay, "chkMinimizeToTray", "Minimize to system tray", &Settings::MinToTray);
    Check(lay, "chkConfirmOnExit", "Confirm on Exit", &Settings::ConfirmOnExit);
    Check(lay, "chkShowProgressInQueue", "Show progress bars in the Connections view", &Settings::HQProgress);
    auto* kbs = Check(lay, "chkDisplayKBPerSecond", "Display rates in KB/s", &Settings::DisplayRateAsKBS);
    connect(kbs, &QCheckBox::clicked, this, &FrmSettings::chkDisplayKBPerSecondClick);
    Check(lay, "chkAutoRetry", "Retry Queued jobs with errors when idle", &Settings::AutoRetry);
    Check(lay, "chkLoadLastView", "Restore last view on startup", &Settings::LoadLastView);
    Edit(lay, "edtTrayPassword", "Password:", &Settings::TrayPassword, static_cast<int>(kMaxSecretLength), true);
    // Builds one row of tick box, colour panel and "Auto" box. Only the tick box is bound; the
    // Auto state is kept in a member by the handlers below. The panel comes back through the
    // reference parameter, which fills pnlGridLines or pnlStripeColor, and the Auto box is
    // returned to be connected.
    auto colourRow = [&](const char* check, const char* checkCaption, bool Settings::*member, const char* panelName,
                         const char* autoName, QLabel*& panel) {
        auto* row = new QHBoxLayout;
        auto* c = new QCheckBox(Q(checkCaption));
        c->setObjectName(Q(check));
        bindings_.push_back({c, member});
        byName_[check] = c;
        panel = new QLabel;
        panel->setObjectName(Q(panelName));
        panel->setFrameShape(QFrame::Box);
        panel->setFixedSize(60, 20);
        auto* a = new QCheckBox(QStringLiteral("Auto"));
        a->setObjectName(Q(autoName));
        byName_[autoName] = a;
        row->addWidget(c);
        row->addWidget(panel);
        row->addWidget(a);
        row->addStretch(1);
        lay->addLayout(row);
        return a;
    };
    QCheckBox* autoLine = colourRow("chkGridLines", "Show Gridlines", &Settings::ShowGridLines, "pnlGridLines",
                                    "chkAutoLineColor", pnlGridLines);
    QCheckBox* autoStripe = colourRow("chkShowStripes", "Show Stripes", &Settings::ShowStripes, "pnlStripeColor",
                                      "chkAutoStripeColor", pnlStripeColor);
    pnlGridLines->installEventFilter(new ClickFilter(pnlGridLines, [this] { pnlColourClick(true); }));
    pnlStripeColor->installEventFilter(new ClickFilter(pnlStripeColor, [this] { pnlColourClick(false); }));
    // The "Auto" boxes act at once and survive Cancel.
    connect(autoLine, &QCheckBox::toggled, this, [this](bool on) {
        autoLineColor_ = on;
        // Copies the current settings rather than opened_, so that anything else published since
        // the dialog opened is not undone. The member set above keeps CollectValues in step with
        // it.
        auto now = std::make_shared<Settings>(*CurrentSettings());
        now->AutoLineColor = on;
        PublishSettings(now);
        RepaintColourPanels();
    });
    connect(autoStripe, &QCheckBox::toggled, this, [this](bool on) {
        autoStripeColor_ = on;
        auto now = std::make_shared<Settings>(*CurrentSettings());
        now->AutoStripeColor = on;
        PublishSettings(now);
        RepaintColourPanels();
    });
    // The full integer range means that no stored threshold is clamped on its way through the box.
    Spin(lay, "edtLowDisk", "Low Disk Threshold:", &Settings::LowDisk, INT32_MIN, INT32_MAX, "(MB)");
    Check(lay, "chkDiskFullAutoStop", "Stop activity if any disk falls below threshold", &Settings::DiskFullAutoStop);
    Check(lay, "chkStatusBarErrors", "Show \"Check Error Log\" in status bar", &Settings::StatusBarErrors);
    Check(lay, "chkPauseQueueOnExit", "Pause Queue on Exit", &Settings::PauseQueueOnExit);
    Check(lay, "chkRetryOnStartup", "Reset Queued jobs with errors on startup", &Settings::RetryOnStartup);
    Check(lay, "chkFlashErrorLog", "Flash the Error Log on new errors", &Settings::FlashErrorLog);
    Check(lay, "chkNGAbbreviations", "Display abbreviated newsgroup names", &Settings::NGAbbreviations);
    auto* themeRow = new QHBoxLayout;
    auto* themeCol = new QVBoxLayout;
    Radios(themeCol, "rgrpTheme", " Menus and Toolbars ", &Settings::ThemeIndex, kThemes, 3);
    themeRow->addLayout(themeCol, 1);
    auto* side = new QVBoxLayout;
    auto* save = new QPushButton(QStringLiteral("&Save"));
    save->setObjectName(QStringLiteral("btnThemeSave"));
    save->setToolTip(QStringLiteral("Save current theme, fonts and colors as a theme file"));
    connect(save, &QPushButton::clicked, this, [this] { btnThemeSaveClick(); });
    auto* load = new QPushButton(QStringLiteral("&Load"));
    load->setObjectName(QStringLiteral("btnThemeLoad"));
    load->setToolTip(QStringLiteral("Load theme, fonts and colors from a theme file"));
    connect(load, &QPushButton::clicked, this, [this] { btnThemeLoadClick(); });
    side->addWidget(save);
    side->addWidget(load);
    side->addWidget(new QLabel(QStringLiteral("List Highlight Style")));
    Combo(side, "cmbHighlightStyle", "", &Settings::ListHighlightStyle, {"Flat (default)", "Glass", "Gradient"});
    side->addStretch(1);
    themeRow->addLayout(side);
    lay->addLayout(themeRow);
    HelpButton(lay, "btnHelpGeneral", "General");
}

void FrmSettings::BuildHeaderRetrieval() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(1)->layout());
    Check(lay, "chkHeadersAsPriority", "Download headers as priority jobs", &Settings::HeaderOnlyIsPriority);
    Spin(lay, "edtHeaderRequestSize", "Header request size:", &Settings::HeaderRequestSize, 5000, 100000000)
        ->setToolTip(QStringLiteral("How many headers are requested from the news server at a time"));
    Spin(lay, "edtHeaderBatchSize", "Header batch size:", &Settings::HeaderBatchSize, 1000, 100000)
        ->setToolTip(QStringLiteral("How many headers are gathered before they are parsed and stored"));
    Spin(lay, "edtRollback", "Header rollback:", &Settings::RollBack, 0, 20)
        ->setToolTip(QStringLiteral("How many headers to go back each time new headers are retrieved"));
    auto* missing = new QFrame;
    missing->setObjectName(QStringLiteral("pnlMissingHeaders"));
    missing->setFrameShape(QFrame::StyledPanel);
    missing->setAutoFillBackground(true);
    {
        QPalette p = missing->palette();
        p.setColor(QPalette::Window, ToQColor(ShiftColour(ResolveColour(kSysBtnFace), 15)));
        missing->setPalette(p);
    }
    auto* ml = new QVBoxLayout(missing);
    auto* text = new QLabel(QStringLiteral(
        "Servers do not always deliver every header of a range: some articles\n"
        "arrive late, some are missing for a while.\n"
        "When missing headers are tracked, the gaps in the article numbers\n"
        "are remembered and asked for again at the next retrieval.\n"
        "This costs a little time at each retrieval and a little space\n"
        "in the database."));
    ml->addWidget(text);
    Check(ml, "chkMissingHeaders", "Track \"Missing\" Headers", &Settings::MissingHeaders);
    lay->addWidget(missing);
    Check(lay, "chkAlwaysAutoScan", "Always scan ALL headers when using Automation Rules", &Settings::AlwaysAutoScan);
    Check(lay, "chkNewHeadersPrompt", "Prompt to get new headers when opening a group", &Settings::NewHeadersPrompt);
    // Left unbound: FormShow selects the entry by GlobalAutoExpire and CollectValues hands the
    // index to the commit as GlobalExpirationIndex. The order of the entries is therefore their
    // stored meaning.
    Combo(lay, "cmbGlobalExpiration", "Global Expiration Setting:", static_cast<std::string Settings::*>(nullptr),
          {"Do not automatically expire messages", "Expire unavailable messages",
           "Expire and delete unavailable messages"});
    HelpButton(lay, "btnHelpHeaderRetrieval", "Header Retrieval");
}

void FrmSettings::BuildMessageViewing() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(2)->layout());
    lay->addWidget(new QLabel(QStringLiteral("<b>General</b>")));
    Check(lay, "chkSortPrompt", "Prompt for sort order when loading messages", &Settings::SortPrompt);
    lay->addWidget(new QLabel(QStringLiteral("<b>Message List</b>")));
    Check(lay, "chkShowCompleteIcon", "Show icon for Complete multi-part messages", &Settings::ShowComplete);
    Check(lay, "chkAutoRetrieve", "Automatically download messages when viewing", &Settings::AutoRetrieve);
    Check(lay, "chkShowAge", "Show message Age instead of Date Posted", &Settings::ShowAge);
    auto* group = Check(lay, "chkGroupBySubject", "Group related articles", &Settings::GroupBySubject);
    Spin(lay, "edtGroupLevel", "Grouping Threshold", &Settings::GroupLevel, 0, 100);
    // Unbound because the caption says the reverse of the setting GroupApply; FormShow and
    // CollectValues treat it by name.
    Check(lay, "chkGroupApply", "Skip grouping when parsing/storing new headers");
    // Put together by hand, as Check and Spin each take a whole row. Whoever does so must add the
    // entries to bindings_ and byName_ too: without the first the value is neither shown nor
    // saved, without the second Control cannot find the box.
    auto* byChars = new QHBoxLayout;
    auto* chars = new QCheckBox(QStringLiteral("Group using simple character matching of first:"));
    chars->setObjectName(QStringLiteral("chkGroupByCharacters"));
    bindings_.push_back({chars, &Settings::GroupByChars});
    byName_["chkGroupByCharacters"] = chars;
    auto* count = new QSpinBox;
    count->setObjectName(QStringLiteral("edtGroupCharCount"));
    count->setRange(1, 100);
    bindings_.push_back({count, &Settings::GroupCharCount});
    byName_["edtGroupCharCount"] = count;
    auto* lbl = new QLabel(QStringLiteral("characters"));
    lbl->setObjectName(QStringLiteral("lblGroupChars"));
    byChars->addWidget(chars);
    byChars->addWidget(count);
    byChars->addWidget(lbl);
    byChars->addStretch(1);
    lay->addLayout(byChars);
    Spin(lay, "edtMsgLimit", "Display message limiter when there are more than ", &Settings::MsgLoadLimit, 1, 1000000,
         "messages");
    Check(lay, "chkSortFullSubject", "Use all characters when sorting by Subject", &Settings::SortFullSubject);
    Combo(lay, "cmbPar2QueueOption", "Par2 Volume Handling:", &Settings::Par2VolOption,
          {"Add to Queue ", "Add to Queue in \"hold\" status", "Do not Queue"});
    lay->addWidget(new QLabel(QStringLiteral("<b>Message Viewer</b>")));
    Check(lay, "chkMVMouseHints", "Show mouse hints in message list", &Settings::ShowMVMouseHints);
    Check(lay, "chkMMB_SKRead", "Bind middle-mouse button to \"single-key read\"", &Settings::MMB_SKRead);
    Check(lay, "chkSkipSKReadConfirmation", "Skip \"single-key read\" confirmations", &Settings::SkipSKReadConf);
    lay->addWidget(new QLabel(QStringLiteral("<b>Miscellaneous </b>")));
    Check(lay, "chkForumStyleSort", "Use web forum-style sorting when sorting by Thread", &Settings::ForumStyleSort);
    Check(lay, "chkAutoDeleteTextBody", "Automatically delete body for text-only messages",
          &Settings::AutoDeleteTextBody);
    Check(lay, "chkPCRECaselessMatch", "Use caseless regular expression matching", &Settings::PCRECaselessMatch);
    // toggled also fires when FormShow sets a tick, so the dependent boxes follow the loaded
    // values. It is connected before all pages exist, which works because no box changes its tick
    // until FormShow runs and UpdateDependencies can find the controls of the other pages.
    connect(group, &QCheckBox::toggled, this, [this] { UpdateDependencies(); });
    connect(chars, &QCheckBox::toggled, this, [this] { UpdateDependencies(); });
    // clicked fires for the user's clicks alone, unlike toggled, so filling the dialog does not
    // run this.
    connect(group, &QCheckBox::clicked, this, [this](bool on) {
        // Grouping while parsing follows grouping itself.
        if (on)
            Control<QCheckBox>("chkGroupApply")->setChecked(false);
    });
    HelpButton(lay, "btnHelpMessageView", "Message Viewing");
}

void FrmSettings::BuildArticleRetrieval() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(3)->layout());
    auto* autoSave = Check(lay, "chkAutoSave", "Automatically save attachments after downloading", &Settings::AutoSave);
    Check(lay, "chkAutoSavePriority", "Also save attachments in priority messages", &Settings::AutoSavePriority);
    Check(lay, "chkSaveToNewsgroup", "Save to <Download Folder>/<Newsgroup>", &Settings::SaveToNG);
    Check(lay, "chkSkipOnBadData", "Skip to next server on \"Server Sent Bad Data\" error", &Settings::SkipOnBadData);
    Check(lay, "chkMarkSavedRead", "Mark messages read after saving attachments", &Settings::MarkSavedRead);
    Check(lay, "chkUseIonFile", "Use descript.ion files", &Settings::UseIonFile);
    Check(lay, "chkSkipOnNoGroup", "Skip server if newsgroup is not in server's group list", &Settings::SkipOnNoGroup);
    Check(lay, "chkSkipOnLimit", "Skip server if download limit has been reached", &Settings::SkipOnLimit);
    Edit(lay, "edtIonFormat", "Format for extra information:", &Settings::IonFormat,
         static_cast<int>(kMaxSettingValueLength));
    lay->addWidget(new QLabel(QStringLiteral(
        "%s% - Subject    %p% - Poster    %d% - Post Date    %v% - Save Date    %n% - Newsgroup")));
    Check(lay, "chkShowQueueHints", "Show mouse hints in queue list", &Settings::ShowQueueHints);
    Check(lay, "chkMoveOnResave", "Move original attachment when saved to another location", &Settings::MoveOnResave);
    Check(lay, "chkDblClickQueueThread", "Double-click on topmost header downloads entire thread",
          &Settings::DblClickQueueThread);
    Check(lay, "chkAutoQueueInteresting", "Automatically retrieve \"Interesting\" messages",
          &Settings::AutoQueueInteresting);
    auto* dl = new QGroupBox(QStringLiteral(" Download messages... "));
    auto* dll = new QVBoxLayout(dl);
    Combo(dll, "cmbDownloadOrder", "", &Settings::QDLOrder,
          {"in the order they will expire", "in the reverse order that they will expire",
           "in the order they were added to the Queue", "in the reverse order they were added to the Queue"});
    Check(dll, "chkDownloadSegmentsInGroups", "Group segments together", &Settings::GroupSegments);
    lay->addWidget(dl);
    auto* afterRow = new QHBoxLayout;
    auto* afterCol = new QVBoxLayout;
    Radios(afterCol, "rgrpAfterSave", " Auto-Delete Options (after Auto-Saving attachments) ", &Settings::AutoDelete,
           {"Do not delete", "Delete body only", "Delete body and move header to Trash",
            "Remove entire message from database"});
    afterRow->addLayout(afterCol, 1);
    btnADExclude = new QPushButton(QStringLiteral("Exclusions"));
    btnADExclude->setObjectName(QStringLiteral("btnADExclude"));
    afterRow->addWidget(btnADExclude, 0, Qt::AlignBottom);
    lay->addLayout(afterRow);
    connect(btnADExclude, &QPushButton::clicked, this, &FrmSettings::btnADExcludeClick);
    auto* fsRow = new QHBoxLayout;
    fsRow->addWidget(new QLabel(QStringLiteral("If enabled, you can click this option to store bodies outside of the database:")));
    btnUseFileSystem = new QPushButton(QStringLiteral("Use File System"));
    btnUseFileSystem->setObjectName(QStringLiteral("btnUseFileSystem"));
    fsRow->addWidget(btnUseFileSystem);
    lay->addLayout(fsRow);
    connect(btnUseFileSystem, &QPushButton::clicked, this, &FrmSettings::btnUseFileSystemClick);
    // Bound to clicked, so only a user's click clears the two dependent boxes; stored ticks
    // survive the filling in FormShow. Ticking the box again enables them but does not bring back
    // the ticks that were cleared.
    connect(autoSave, &QCheckBox::clicked, this, [this](bool on) {
        for (const char* n : {"chkAutoSavePriority", "chkSaveToNewsgroup"}) {
            auto* c = Control<QCheckBox>(n);
            if (!on)
                c->setChecked(false);
            c->setEnabled(on);
        }
    });
    HelpButton(lay, "btnHelpArticleRetrieval", "Article Retrieval");
}

void FrmSettings::BuildConnection() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(4)->layout());
    Spin(lay, "edtCTimeout", "Connect Timeout:", &Settings::CTimeout, 2000, 180000, "(milliseconds)");
    Spin(lay, "edtRTimeout", "Read Timeout:", &Settings::RTimeout, 2000, 120000, "(milliseconds)");
    auto* bw = new QHBoxLayout;
    bw->addWidget(new QLabel(QStringLiteral("*Limit bandwidth to")));
    // Neither bound nor filed by name: FormShow sets it to 0 and disables it, and CollectValues
    // does not read it, so no bandwidth limit is saved from this page.
    edtBWThrottle = new QSpinBox;
    edtBWThrottle->setObjectName(QStringLiteral("edtBWThrottle"));
    edtBWThrottle->setRange(INT32_MIN, INT32_MAX);
    bw->addWidget(edtBWThrottle);
    lblBWRate = new QLabel;
    lblBWRate->setObjectName(QStringLiteral("lblBWRate"));
    bw->addWidget(lblBWRate);
    bw->addStretch(1);
    lay->addLayout(bw);
    lay->addWidget(new QLabel(QStringLiteral("*Note: Bandwidth is divided evenly amongst all active connections")));
    auto* proxy = new QGroupBox(QStringLiteral(" SOCKS Proxy Support "));
    auto* pl = new QVBoxLayout(proxy);
    auto* enable = Check(pl, "chkProxyEnable", "Enable", &Settings::UseProxy);
    Edit(pl, "edtProxyHost", "Host:", &Settings::ProxyHost, static_cast<int>(kMaxSettingValueLength));
    // A text box instead of a number box, so that a wrong entry can be seen and reported by
    // edtProxyPortExit. It has no member and is carried as ProxyPortText to the commit.
    edtProxyPort = Edit(pl, "edtProxyPort", "Port:", nullptr, 11);
    edtProxyPort->setText(QStringLiteral("1080"));
    Check(pl, "chkProxyAuth", "Use Authentication", &Settings::ProxyAuthenticate);
    Edit(pl, "edtProxyLogin", "Login:", &Settings::ProxyLogin, static_cast<int>(kMaxSecretLength));
    Edit(pl, "edtProxyPassword", "Password:", &Settings::ProxyPassword, static_cast<int>(kMaxSecretLength), true);
    // The setting is a text, not a number, so the group is unbound and FormShow maps the text to
    // one of the three positions.
    Radios(pl, "rgrpProxyVersion", " Version ", nullptr, {"Socks 4", "Socks 4A", "Socks 5"}, 3);
    lay->addWidget(proxy);
    connect(enable, &QCheckBox::toggled, this, [this] { UpdateDependencies(); });
    connect(edtProxyPort, &QLineEdit::editingFinished, this, &FrmSettings::edtProxyPortExit);
    auto* small = new QGroupBox(QStringLiteral(" Size of \"small\" articles "));
    auto* sl = new QVBoxLayout(small);
    Spin(sl, "edtSmallMsgSize", "Less than:", &Settings::SmallMsgSize, 100, 100000, "bytes");
    lay->addWidget(small);
    Check(lay, "chkCommLogEnabled", "Enable communications log", &Settings::CommLogEnabled);
    HelpButton(lay, "btnHelpConnection", "Connection");
}

void FrmSettings::BuildFolders() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(5)->layout());
    lay->addWidget(new QLabel(QStringLiteral("When saving attachments, Corvane Pro will save to the following folders:")));
    auto* grid = new QGridLayout;
    int row = 0;
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        // The MRU box goes between "Other" and "Temp Folder". From there the grid row runs one
        // ahead of the slot: slot 4 stands in row 5, and slot 8 in row 9. That is why row is
        // counted apart from i.
        if (i == 4) {
            auto* mru = new QSpinBox;
            mru->setObjectName(QStringLiteral("edtMRULimit"));
            mru->setRange(0, 20);
            bindings_.push_back({mru, &Settings::MRULimit});
            byName_["edtMRULimit"] = mru;
            grid->addWidget(new QLabel(QStringLiteral("MRU Memory:")), row, 0);
            grid->addWidget(mru, row++, 1, Qt::AlignLeft);
        }
        auto* box = new TEllipseEdit;
        box->setObjectName(Q(kFolderRows[i].Box));
        grid->addWidget(new QLabel(Q(kFolderRows[i].Label)), row, 0);
        grid->addWidget(box, row++, 1);
        FolderBoxes.push_back(box);
        connect(box, &QLineEdit::editingFinished, this, [this, i, box] {
            const std::string data = env_.DataFolder.string() + "/";
            // Leaving the descript.ion box refills a blank headers box.
            const std::size_t slot = i == 8 ? 6 : i;
            TEllipseEdit* target = FolderBoxes[slot];
            // LeaveFolderBox gives the text the box should hold once it is left. It is written
            // back only when it differs, and setText does not fire editingFinished, so the handler
            // cannot call itself.
            const std::string now = LeaveFolderBox(slot, S(target->text()), data, env_.DocumentsFolder);
            if (now != S(target->text()))
                target->setText(Q(now));
            (void)box;
        });
        connect(box, &TEllipseEdit::OnEllipsisClick, this, [this, i] { BrowseFolder(i); });
    }
    lay->addLayout(grid);
    lay->addWidget(new QLabel(QStringLiteral("*Note: Leave blank to save descript.ion with attachments")));
    HelpButton(lay, "btnHelpDefaultFolders", "Default Folders");
}

// Starts from the typed folder, or from the last one used when the box is blank. lastBrowse_ is
// shared by all boxes and is set even on cancel: with "/media/a" typed and the chooser cancelled,
// browsing from a blank box next opens at "/media/a".
void FrmSettings::BrowseFolder(std::size_t slot) {
    TEllipseEdit* box = FolderBoxes[slot];
    const std::string typed = Trim(S(box->text()));
    const std::string start = typed.empty() ? lastBrowse_ : typed;
    const QString chosen =
        QFileDialog::getExistingDirectory(this, Q(std::string(FolderBrowserTitle(slot))), Q(start));
    if (!start.empty())
        lastBrowse_ = start;
    if (chosen.isEmpty())
        return;
    lastBrowse_ = S(chosen);
    box->setText(chosen);
}

void FrmSettings::BuildPosting() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(6)->layout());
    Check(lay, "chkIncOriginal", "Include original message in reply", &Settings::ReplyWithOriginal);
    Edit(lay, "edtPrefix", "Prefix with:", &Settings::ReplyPrefix, 3);
    Check(lay, "chkWrapLines", "Enable Line Wrapping", &Settings::LineWrapping);
    Spin(lay, "edtWrapCol", "Wrap at Column:", &Settings::WrapColumn, 50, 80);
    Edit(lay, "edtAttribution", "Attribution:", &Settings::Attribution, 76);
    lay->addWidget(new QLabel(QStringLiteral("(Default: On <Date>, <Name> wrote:)")));
    lay->addWidget(new QLabel(
        QStringLiteral("Supported keywords: <Date>, <Name>, <Sender>, <Subject>, <MsgID> and <Break>")));
    // These two boxes are unbound, as the second has a meaning only under the first. FormShow
    // shows the second ticked only if both settings are on, and CollectValues passes the two ticks
    // on separately.
    auto* top = Check(lay, "chkTopPost", "Place cursor at the top of your reply");
    Check(lay, "chkInsertLine", "Insert blank line after cursor");
    connect(top, &QCheckBox::toggled, this, [this] { UpdateDependencies(); });
    HelpButton(lay, "btnHelpMessagePost", "Message Posting");
}

void FrmSettings::BuildSounds() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(7)->layout());
    pgctrlSounds = new QTabWidget;
    pgctrlSounds->setObjectName(QStringLiteral("pgctrlSounds"));
    const char* tabNames[] = {"TabSoundsGeneral", "TabSoundsQueueEvents", "TabSoundsConnEvents",
                              "TabSoundsAttachQueue"};
    const char* tabCaptions[] = {"Interface Events", "Queue Events", "Connection Events", "Attachment Processing"};
    std::vector<QGridLayout*> grids;
    // The tabs are made in the order of the Tab numbers in kSoundRows, because addRow uses that
    // number as the index into grids.
    for (int t = 0; t < 4; ++t) {
        auto* page = new QWidget;
        page->setObjectName(Q(tabNames[t]));
        auto* outer = new QVBoxLayout(page);
        auto* g = new QGridLayout;
        outer->addLayout(g);
        outer->addStretch(1);
        grids.push_back(g);
        pgctrlSounds->addTab(page, Q(tabCaptions[t]));
    }
    // Sized in advance because rows are added in screen order but stored by slot: slot 7 is built
    // before slot 3, and appending would file its box under the wrong sound.
    SoundBoxes.assign(kSoundCount, nullptr);
    SoundButtons.assign(kSoundCount, nullptr);
    auto addRow = [&](std::size_t i) {
        const SoundRow& r = kSoundRows[i];
        QGridLayout* g = grids[static_cast<std::size_t>(r.Tab)];
        // The row count grows with each row added to that tab, so the next row goes below the last
        // one without a counter per tab.
        const int row = g->rowCount();
        auto* box = new TEllipseEdit;
        box->setObjectName(Q(r.Box));
        auto* play = new QToolButton;
        play->setObjectName(Q(r.Button));
        play->setText(QStringLiteral("\u25B6"));
        play->setToolTip(QStringLiteral("Test"));
        g->addWidget(new QLabel(Q(std::string(SoundSlots()[i].Label))), row, 0);
        g->addWidget(box, row, 1);
        g->addWidget(play, row, 2);
        SoundBoxes[i] = box;
        SoundButtons[i] = reinterpret_cast<QPushButton*>(play);
        // Plays what is in the box now, saved or not, after the same SoundFileName step that
        // CollectValues applies. PlaySound may be unset; the click then does nothing.
        connect(play, &QToolButton::clicked, this, [this, box] {
            if (env_.PlaySound)
                env_.PlaySound(SoundFileName(S(box->text())));
        });
        connect(box, &TEllipseEdit::OnEllipsisClick, this, [this, box] {
            const QString f = QFileDialog::getOpenFileName(this, QString(), box->text(),
                                                           QStringLiteral("Wave Files (*.wav)"));
            if (!f.isEmpty())
                box->setText(f);
        });
    };
    // The Interface tab has its own screen order, with slot 7 right after slot 2; the loop after
    // it adds the remaining tabs in slot order and leaves out tab 0, whose rows exist by then.
    for (int i : kInterfaceOrder)
        addRow(static_cast<std::size_t>(i));
    for (std::size_t i = 0; i < kSoundCount; ++i)
        if (kSoundRows[i].Tab != 0)
            addRow(i);
    // On the connection tab the keyboard takes "Connection Error" first.
    setTabOrder(SoundBoxes[12], SoundBoxes[11]);
    lay->addWidget(pgctrlSounds);
    HelpButton(lay, "btnHelpSounds", "Sounds");
}

void FrmSettings::BuildCharacterSet() {
    auto* lay = static_cast<QVBoxLayout*>(NewPage(8)->layout());
    Combo(lay, "cmbCharSet", "Character Set:", static_cast<std::string Settings::*>(nullptr), kCharsets);
    HelpButton(lay, "btnHelpFonts1", "Fonts and Colors");
}

void FrmSettings::BuildFontPages() {
    using P = FontPanel;
    {
        auto* lay = static_cast<QVBoxLayout*>(NewPage(9)->layout());
        AddSample(lay, P::NavFont);
        AddSample(lay, P::NavHighlight);
        auto* row = new QHBoxLayout;
        auto* rowBox = new QVBoxLayout;
        AddSample(rowBox, P::NavNewSessionData);
        row->addLayout(rowBox, 1);
        auto* skip = new QVBoxLayout;
        // "Disable" is the reverse of the setting NewSessionData, so the box is unbound and
        // FormShow negates the value.
        Check(skip, "chkNewSessionDataSkip", "Disable");
        row->addLayout(skip);
        lay->addLayout(row);
        RestoreButton(lay, "btnRestoreNavigator", FontPage::Navigator);
        HelpButton(lay, "btnHelpFonts2", "Fonts and Colors");
    }
    // Three pages of the same build, each with a text and a highlight sample, driven by one table.
    // The page numbers must keep rising from the page made above, so that NewPage inserts each at
    // its own index.
    const std::array<std::tuple<int, P, P, const char*, FontPage, const char*>, 3> views = {{
        {10, P::ServerFont, P::ServerHighlight, "btnRestoreServers", FontPage::Servers, "btnHelpFonts3"},
        {11, P::WorkgroupsFont, P::WorkgroupsHighlight, "btnRestoreWorkgroups", FontPage::Workgroups,
         "btnHelpFonts4"},
        {12, P::QueueFont, P::QueueHighlight, "btnRestoreQueue", FontPage::Queue, "btnHelpFonts5"},
    }};
    for (const auto& [page, text, high, restore, which, help] : views) {
        auto* lay = static_cast<QVBoxLayout*>(NewPage(page)->layout());
        AddSample(lay, text);
        AddSample(lay, high);
        RestoreButton(lay, restore, which);
        HelpButton(lay, help, "Fonts and Colors");
    }
    {
        auto* lay = static_cast<QVBoxLayout*>(NewPage(13)->layout());
        AddSample(lay, P::MessagesFont);
        AddSample(lay, P::MessagesHighlight);
        for (P s : kStatusPanels)
            AddSample(lay, s);
        // Bound like any other box, yet CollectValues also copies it into the panels before
        // storing them, so that both routes carry the same value.
        Check(lay, "chkNoBold", "Do not use BOLD font for Unread messages", &Settings::NoBold);
        Check(lay, "chkTCUseItalics", "Do not use ITALICS for Thread Containers");
        RestoreButton(lay, "btnRestoreMsgList", FontPage::MessageList);
        HelpButton(lay, "btnHelpFonts6", "Fonts and Colors");
    }
    {
        auto* lay = static_cast<QVBoxLayout*>(NewPage(14)->layout());
        for (P v : kViewerPanels)
            AddSample(lay, v);
        RestoreButton(lay, "btnRestoreViewer", FontPage::Viewer);
        HelpButton(lay, "btnHelpFonts7", "Fonts and Colors");
    }
}

void FrmSettings::BuildNavigator() {
    // Holds one entry for each row of kNodes, in the same order, so that Parent can be used as an
    // index here.
    std::vector<QTreeWidgetItem*> items;
    for (const PageDef& d : kNodes) {
        QTreeWidgetItem* item = d.Parent < 0 ? new QTreeWidgetItem(tvSettingsNav)
                                             : new QTreeWidgetItem(items[static_cast<std::size_t>(d.Parent)]);
        item->setText(0, Q(d.Node));
        item->setData(0, Qt::UserRole, d.Page);
        items.push_back(item);
    }
    tvSettingsNav->expandAll();
    // Connected after the nodes are made, so building the tree does not switch pages.
    connect(tvSettingsNav, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem*) { SelectPage(now); });
}

// A heading carries page -1 and leaves the present page and caption in place: choosing "Fonts and
// Colors" while "Sounds" is open keeps "Sounds" on show. A null node, meaning no selection, is
// ignored as well.
void FrmSettings::SelectPage(QTreeWidgetItem* node) {
    if (!node)
        return;
    const int page = node->data(0, Qt::UserRole).toInt();
    if (page < 0)
        return;
    PgCtrlSettings->setCurrentIndex(page);
    JvGradientCaption1->setText(Q(PageCaption(page)));
}

void FrmSettings::ShowFieldPage(QWidget* field) {
    // From the field outwards: its tab, its place in a scrolled page, and
    // the page itself through its node, so the caption follows too.
    for (QWidget* w = field; w && w != this; w = w->parentWidget()) {
        QWidget* up = w->parentWidget();
        if (!up)
            break;
        // A scrolled page is a child of the viewport, which is a child of the scroll area, so the
        // scroll area is found two levels above the page.
        if (auto* scroll = qobject_cast<QScrollArea*>(up->parentWidget()); scroll && up == scroll->viewport())
            scroll->ensureWidgetVisible(field);
        // A tab page likewise lies in an inner stack of the tab widget, not directly in it.
        // indexOf confirms that the widget at hand really is one of the tabs before switching to
        // it.
        if (auto* tabs = qobject_cast<QTabWidget*>(up->parentWidget()); tabs && tabs->indexOf(w) >= 0)
            tabs->setCurrentWidget(w);
        // At this point the widget is the scroll area that NewPage put into the stack, so its
        // index is the page number to look for in the tree.
        if (up == PgCtrlSettings) {
            const int page = PgCtrlSettings->indexOf(w);
            for (QTreeWidgetItemIterator it(tvSettingsNav); *it; ++it)
                if ((*it)->data(0, Qt::UserRole).toInt() == page) {
                    tvSettingsNav->setCurrentItem(*it);
                    break;
                }
            // setCurrentItem sends no signal when that node is already current, so the page is
            // selected explicitly as well.
            SelectPage(tvSettingsNav->currentItem());
            break;
        }
    }
}

void FrmSettings::FormShow() {
    const Settings& s = *opened_;
    pgctrlSounds->setCurrentIndex(0);
    for (const Binding& b : bindings_) {
        // The member's type decides the kind of widget: bool means a check box, text a line edit,
        // and a number a spin box, combo box or radio group, told apart at run time. The first two
        // are cast without a check, so a bool or text member must only be bound to those kinds.
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    static_cast<QCheckBox*>(b.Widget)->setChecked(s.*member);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    static_cast<QLineEdit*>(b.Widget)->setText(Q(s.*member));
                } else {
                    const int v = static_cast<int>(s.*member);
                    if (auto* spin = qobject_cast<QSpinBox*>(b.Widget))
                        spin->setValue(v);
                    else if (auto* combo = qobject_cast<QComboBox*>(b.Widget))
                        combo->setCurrentIndex(v);
                    else if (auto* box = qobject_cast<QGroupBox*>(b.Widget)) {
                        auto* group = box->findChild<QButtonGroup*>();
                        // A stored number without a matching button leaves the group as it was.
                        if (QAbstractButton* r = group->button(v))
                            r->setChecked(true);
                    }
                }
            },
            b.Field);
    }
    // The conversions that are not one to one.
    Control<QCheckBox>("chkNewSessionDataSkip")->setChecked(!s.NewSessionData);
    Control<QCheckBox>("chkTCUseItalics")->setChecked(!s.TCUseItalics);
    // Ticked only when grouping and GroupApply are both off. While grouping is on the box has no
    // say, and UpdateDependencies keeps it clear and disabled.
    Control<QCheckBox>("chkGroupApply")->setChecked(!s.GroupBySubject && !s.GroupApply);
    Control<QCheckBox>("chkTopPost")->setChecked(s.PostCursorTop);
    Control<QCheckBox>("chkInsertLine")->setChecked(s.PostCursorTop && s.PostInsertLine);
    Control<QComboBox>("cmbGlobalExpiration")->setCurrentIndex(s.GlobalAutoExpire);
    {
        auto* cs = Control<QComboBox>("cmbCharSet");
        // A name that is not in the list gives -1, which leaves the box without a selection and
        // makes the collected name empty.
        cs->setCurrentIndex(cs->findText(Q(CharsetCodeToName(s.GlobalCharSet))));
    }
    edtProxyPort->setText(QString::number(s.ProxyPort));
    {
        // Any text other than the two Socks 4 names, an empty one included, selects index 2, Socks
        // 5. One button is therefore always ticked after this.
        const int version = s.ProxyVersion == "SOCKS4" ? 0 : s.ProxyVersion == "SOCKS4A" ? 1 : 2;
        Control<QGroupBox>("rgrpProxyVersion")->findChild<QButtonGroup*>()->button(version)->setChecked(true);
    }
    autoLineColor_ = s.AutoLineColor;
    autoStripeColor_ = s.AutoStripeColor;
    {
        // Signals are held back because the toggled handlers publish settings, which merely
        // opening the dialog must not do.
        QSignalBlocker a(Control<QCheckBox>("chkAutoLineColor")), b(Control<QCheckBox>("chkAutoStripeColor"));
        Control<QCheckBox>("chkAutoLineColor")->setChecked(s.AutoLineColor);
        Control<QCheckBox>("chkAutoStripeColor")->setChecked(s.AutoStripeColor);
    }
    // Needs autoLineColor_ and autoStripeColor_ from above; with the signals blocked nothing else
    // would paint the two panels.
    RepaintColourPanels();
    // The dialog shows no bandwidth limit: the limiter keeps its own.
    edtBWThrottle->setValue(0);
    edtBWThrottle->setEnabled(false);
    lblBWRate->setText(s.DisplayRateAsKBS ? QStringLiteral("KB/Second (0 for no limit)")
                                          : QStringLiteral("Kb/Second (0 for no limit)"));
    for (std::size_t i = 0; i < kFolderCount; ++i)
        FolderBoxes[i]->setText(Q(s.*FolderSlots()[i].Member));
    for (std::size_t i = 0; i < kSoundCount; ++i)
        SoundBoxes[i]->setText(Q(s.*SoundSlots()[i].Member));
    // Both start enabled whatever the auto-save setting is; they are switched off only when the
    // user unticks auto-save in this dialog.
    for (const char* n : {"chkAutoSavePriority", "chkSaveToNewsgroup"})
        Control<QCheckBox>(n)->setEnabled(true);
    // Called explicitly because toggled fires on a change alone: a box that was clear and is set
    // to clear sends nothing, and its dependent controls would stay enabled.
    UpdateDependencies();

    // The page of the last OK.
    PgCtrlSettings->setCurrentIndex(kDesignPage);
    JvGradientCaption1->setText(Q(PageCaption(kDesignPage)));
    // If no node carries the stored number, no item is chosen here and the Default Folders page
    // set above stays. The same page stays on show for a stored -1, where the heading node is
    // selected but SelectPage turns it away.
    const int page = ReadSettingsPage(IniFile(CvpIniPath(env_.DataFolder)));
    QTreeWidgetItemIterator it(tvSettingsNav);
    for (; *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == page) {
            tvSettingsNav->setCurrentItem(*it);
            tvSettingsNav->scrollToItem(*it);
            break;
        }
    SelectPage(tvSettingsNav->currentItem());
    // Set once more from the page really on show, so the caption is right even if no node was
    // selected.
    JvGradientCaption1->setText(Q(PageCaption(PgCtrlSettings->currentIndex())));

    // Once bodies are kept as files there is nothing left to convert.
    btnUseFileSystem->setEnabled(!s.BodiesAsFiles);
    Control<QCheckBox>("chkTopPost")->setToolTip(QStringLiteral(
        "Creates your reply with the cursor ready to accept your\n"
        "text above any quoted text. This is known as \"Top-Posting\"\n"
        "and may be discouraged in whatever newsgroups you are\n"
        "posting to."));
    Control<QComboBox>("cmbPar2QueueOption")->setToolTip(QStringLiteral(
        "This setting determines how PAR2 volumes will be handled\n"
        "when queuing messages in a \"collapsed\" message group container\n"
        "or anytime Corvane Pro auto-queues messages (i.e. Automation Rules,\n"
        "NZB files, etc.)"));
}

// Works out all enabled states afresh from the present ticks, so it may be called at any time and
// as often as needed. It changes a single tick, that of chkGroupApply, which cannot stand beside
// grouping.
void FrmSettings::UpdateDependencies() {
    const bool group = Control<QCheckBox>("chkGroupBySubject")->isChecked();
    const bool chars = Control<QCheckBox>("chkGroupByCharacters")->isChecked();
    auto* apply = Control<QCheckBox>("chkGroupApply");
    if (group)
        apply->setChecked(false);
    apply->setEnabled(!group);
    Control<QCheckBox>("chkGroupByCharacters")->setEnabled(group);
    // Both ticks are needed: with grouping off, the character box is disabled but may keep its
    // tick, and the count must not stay usable on its account.
    Control<QSpinBox>("edtGroupCharCount")->setEnabled(group && chars);
    Control<QLabel>("lblGroupChars")->setEnabled(group && chars);
    const bool top = Control<QCheckBox>("chkTopPost")->isChecked();
    Control<QCheckBox>("chkInsertLine")->setEnabled(top);
    const bool proxy = Control<QCheckBox>("chkProxyEnable")->isChecked();
    for (const char* n : {"edtProxyHost", "edtProxyPort", "edtProxyLogin", "chkProxyAuth", "edtProxyPassword",
                          "rgrpProxyVersion"})
        Control<QWidget>(n)->setEnabled(proxy);
}

// Paints the computed colour for a panel whose "Auto" box is ticked and the custom one otherwise.
// It computes from a copy of the snapshot that holds the custom colours picked in this dialog, so
// picks not yet saved are taken into account.
void FrmSettings::RepaintColourPanels() {
    Settings custom = *opened_;
    custom.CustomGridLineColor = customGridLineColor_;
    custom.CustomStripeColor = customStripeColor_;
    const ColourEnvironment env = ColourEnv(autoLineColor_, autoStripeColor_, custom);
    PaintPanel(pnlGridLines, autoLineColor_ ? GridLineColor(env) : customGridLineColor_);
    PaintPanel(pnlStripeColor, autoStripeColor_ ? StripeColor(env, ResolveColour(kSysWindow))
                                                : customStripeColor_);
}

// Runs when the port box is left and, for a wrong entry, from btnOKClick. A bad port is reported
// and then replaced by NormalisedPortText; a valid one passes through the same call, so the box
// ends up in one form.
void FrmSettings::edtProxyPortExit() {
    const std::string text = S(edtProxyPort->text());
    if (IsBlankText(text))
        return;  // OK fills in the default
    if (!ValidPortText(text)) {
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "Invalid proxy port value";
        d.content = "The proxy port number you entered is not a valid port number. The default port number is 1080.";
        Prompts().Show(d);
    }
    edtProxyPort->setText(Q(NormalisedPortText(text)));
}

// Converts the shown rate along with its unit, by 8 bits to the byte: 800 Kb becomes 100 KB when
// ticked, and 100 becomes 800 when unticked. Whole division drops a remainder, so 805 would come
// back as 800. The 0 set by FormShow stays 0 both ways.
void FrmSettings::chkDisplayKBPerSecondClick() {
    const bool on = Control<QCheckBox>("chkDisplayKBPerSecond")->isChecked();
    lblBWRate->setText(on ? QStringLiteral("KB/Second (0 for no limit)") : QStringLiteral("Kb/Second (0 for no limit)"));
    const int v = edtBWThrottle->value();
    edtBWThrottle->setValue(on ? v / 8 : v * 8);
}

int FrmSettings::CurrentPage() const { return PgCtrlSettings->currentIndex(); }

// Gives the page number of the selected node, -1 for a heading and -2 when nothing is selected.
// This can differ from CurrentPage, as a heading leaves the previous page open.
int FrmSettings::SelectedNodeIndex() const {
    QTreeWidgetItem* node = tvSettingsNav->currentItem();
    return node ? node->data(0, Qt::UserRole).toInt() : -2;
}

// The counterpart of FormShow. It only reads, so the controls and the shared settings stay as they
// are; checking and storing is left to the commit.
DialogValues FrmSettings::CollectValues() const {
    DialogValues v;
    // Starting from the snapshot keeps the values of settings that have no control in this dialog.
    v.Values = *opened_;
    Settings& s = v.Values;
    for (const Binding& b : bindings_) {
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    s.*member = static_cast<QCheckBox*>(b.Widget)->isChecked();
                } else if constexpr (std::is_same_v<T, std::string>) {
                    s.*member = S(static_cast<QLineEdit*>(b.Widget)->text());
                } else {
                    // A combo box or radio group with nothing selected reports -1, which is
                    // collected as 0, the first entry.
                    int value = 0;
                    if (auto* spin = qobject_cast<QSpinBox*>(b.Widget))
                        value = spin->value();
                    else if (auto* combo = qobject_cast<QComboBox*>(b.Widget))
                        value = std::max(combo->currentIndex(), 0);
                    else if (auto* box = qobject_cast<QGroupBox*>(b.Widget))
                        value = std::max(box->findChild<QButtonGroup*>()->checkedId(), 0);
                    s.*member = static_cast<T>(value);
                }
            },
            b.Field);
    }
    s.AutoLineColor = autoLineColor_;
    s.AutoStripeColor = autoStripeColor_;
    s.CustomGridLineColor = customGridLineColor_;
    s.CustomStripeColor = customStripeColor_;
    // A copy is completed with the tick, so panels_ stays unchanged in this const method. Without
    // it, StorePanels would be given the NoBold value from when the dialog opened.
    FontPanels panels = panels_;
    panels.NoBold = Control<QCheckBox>("chkNoBold")->isChecked();
    StorePanels(panels, s);
    // What the dialog changed at once while open.
    const auto now = CurrentSettings();
    s.AutoDeleteExclusions = now->AutoDeleteExclusions;
    s.BodiesAsFiles = now->BodiesAsFiles;
    v.SkipGroupingBox = Control<QCheckBox>("chkGroupApply")->isChecked();
    v.NoItalicsBox = Control<QCheckBox>("chkTCUseItalics")->isChecked();
    v.NewSessionSkipBox = Control<QCheckBox>("chkNewSessionDataSkip")->isChecked();
    v.TopPostBox = Control<QCheckBox>("chkTopPost")->isChecked();
    v.InsertLineBox = Control<QCheckBox>("chkInsertLine")->isChecked();
    v.ProxyVersionIndex = Control<QGroupBox>("rgrpProxyVersion")->findChild<QButtonGroup*>()->checkedId();
    v.ProxyPortText = S(edtProxyPort->text());
    v.GlobalExpirationIndex = Control<QComboBox>("cmbGlobalExpiration")->currentIndex();
    v.CharSetName = S(Control<QComboBox>("cmbCharSet")->currentText());
    for (std::size_t i = 0; i < kSoundCount; ++i)
        v.SoundBoxes[i] = SoundFileName(S(SoundBoxes[i]->text()));
    for (std::size_t i = 0; i < kFolderCount; ++i)
        v.FolderBoxes[i] = S(FolderBoxes[i]->text());
    // No selection is saved as page 0. A selected heading keeps its -1, which FormShow can find
    // again in the tree.
    v.Page = SelectedNodeIndex() == -2 ? 0 : SelectedNodeIndex();
    return v;
}

// Runs the move of the bodies for the commit: it asks before mixing with files already there,
// pauses the background threads, moves with a progress window and lets the threads go on. A
// declined question or a failed pause returns false with the reason in error, before any file is
// moved.
bool FrmSettings::MoveBodiesPaused(const std::string& from, const std::string& to, std::string& error) {
    // Nothing to move: no question and no pause (a scheduler waiting for
    // space on the old folder's disk need not answer one).
    if (!FolderHasEntries(from))
        return MoveBodies(from, to, error);
    if (FolderHasEntries(to)) {
        TaskDialog ask;
        ask.icon = TaskIcon::Question;
        ask.commonButtons = kButtonYes | kButtonNo;
        ask.instruction = "The new bodies folder is not empty";
        ask.content = "The folder\r\r" + to +
                      "\r\ralready holds files. Entries of the same name are replaced by the moved bodies. Go on?";
        if (Prompts().Show(ask).result != kResultYes) {
            error = "The move was not confirmed.";
            return false;
        }
    }
    bool paused = false;
    // Without a thread control there is nothing to pause and the move starts at once. With one,
    // the move waits for a successful pause, so that the threads do not use the folder while its
    // files change place.
    if (env_.Control) {
        paused = PauseForMaintenance(*env_.Control);
        if (!paused) {
            error = "The background threads did not pause.";
            return false;
        }
    }
    // The empty button text means there is no Cancel button, in line with the step hook, which
    // always asks to go on.
    QProgressDialog progress(QStringLiteral("Moving article bodies..."), QString(), 0, 100, this);
    progress.setWindowTitle(QStringLiteral("Corvane Pro"));
    // A move expected to finish within a fifth of a second shows no window at all.
    progress.setMinimumDuration(200);
    MoveBodiesHooks hooks;
    hooks.Step = [&](std::size_t done, std::size_t total) {
        // Maps the count to 0 to 100 in whole numbers: 3 of 8 gives 300 / 8 = 37. A total of 0
        // counts as finished, which also avoids a division by zero.
        progress.setValue(total ? static_cast<int>(done * 100 / total) : 100);
        return true;
    };
    const bool ok = MoveBodies(from, to, error, hooks);
    progress.setValue(100);
    // Runs after a failed move as well, or the background threads would stay paused.
    if (paused)
        ResumeAfterPause(*env_.Control);
    return ok;
}

// Leads from the controls to the saved settings: settle the boxes, collect, commit, show what was
// kept, publish, and only then report. The order matters, as each step reads what the one before
// has put in place.
void FrmSettings::btnOKClick() {
    btnOK->setFocus();
    // Leaving a box runs its handler before anything is read.
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        // Applies the same rule as leaving the box does, for the boxes that never had the focus
        // and so never ran their handler.
        const std::string data = env_.DataFolder.string() + "/";
        const std::string now = LeaveFolderBox(i, S(FolderBoxes[i]->text()), data, env_.DocumentsFolder);
        if (now != S(FolderBoxes[i]->text()))
            FolderBoxes[i]->setText(Q(now));
    }
    // Leaving a blank port box is allowed, so the default is filled in here. A wrong one is
    // reported and normalised, and the commit then goes on with the corrected text.
    if (IsBlankText(S(edtProxyPort->text())))
        edtProxyPort->setText(QStringLiteral("1080"));
    else if (!ValidPortText(S(edtProxyPort->text())))
        edtProxyPortExit();  // the port box's own check, as when it is left
    DialogValues values = CollectValues();
    IniFile ini(CvpIniPath(env_.DataFolder));
    // Stays null without a database connection; the commit context then gets null for both the
    // connection and the store.
    std::unique_ptr<DbSettingsStore> store;
    if (env_.Conn)
        store = std::make_unique<DbSettingsStore>(*env_.Conn);
    // The context borrows store and ini by address, so both must live until CommitSettings has
    // returned. As locals of this method they do.
    CommitContext ctx;
    ctx.Conn = env_.Conn;
    ctx.Store = store.get();
    ctx.Cipher = SettingsSecretCipher();
    ctx.Ini = &ini;
    // The moves are handed over as callbacks, so the commit decides if and when files are moved,
    // while the questions, pauses and progress windows stay with the dialog.
    ctx.MoveBodies = [this](const std::string& from, const std::string& to, std::string& error) {
        return MoveBodiesPaused(from, to, error);
    };
    ctx.MoveHeaderSpool = [this](const std::string& from, const std::string& to, std::string& error) {
        // The threads are resumed only if this call paused them. A thread control that is absent
        // or does not pause does not hold up the spool move.
        bool paused = env_.Control && PauseForMaintenance(*env_.Control);
        const bool ok = MoveHeaderSpool(from, to, error);
        if (paused)
            ResumeAfterPause(*env_.Control);
        return ok;
    };
    const CommitOutcome out = CommitSettings(values, *opened_, ctx);
    // The boxes show what was kept.
    for (std::size_t i = 0; i < kSoundCount; ++i)
        if (values.SoundBoxes[i] != SoundFileName(S(SoundBoxes[i]->text())))
            SoundBoxes[i]->setText(Q(values.SoundBoxes[i]));
    for (std::size_t i = 0; i < kFolderCount; ++i)
        FolderBoxes[i]->setText(Q(out.FolderBoxes[i]));
    edtProxyPort->setText(Q(values.ProxyPortText));
    for (const char* n : {"edtPrefix", "edtAttribution"}) {
        auto* e = Control<QLineEdit>(n);
        e->setText(Q(Trim(S(e->text()))));
    }
    // The outcome can carry both values and a message, so what was saved is published even when
    // something remains to be reported. Publishing comes before Applied, so that a callback asking
    // for the current settings already gets the new ones.
    if (out.Values) {
        committed_ = out.Values;
        PublishSettings(out.Values);
        if (env_.Applied)
            env_.Applied(*opened_, *out.Values, out);
    }
    if (out.Message) {
        TaskDialog box = out.Message->Box;
        Prompts().Show(box);
        if (!out.Message->Field.empty()) {
            // The field is first taken as a widget name. If no widget bears it, the sound keys are
            // tried, and the matching box is the one at the same slot index.
            QWidget* w = findChild<QWidget*>(Q(out.Message->Field));
            // A sound file is named by its [Sounds] key.
            for (std::size_t i = 0; !w && i < kSoundCount; ++i)
                if (SoundSlots()[i].Key == out.Message->Field)
                    w = SoundBoxes[i];
            if (w) {
                // The page and tab are brought forward before the focus moves, so the cursor does
                // not land in a field out of sight.
                ShowFieldPage(w);
                w->setFocus();
            }
        }
    }
    // A message keeps the dialog open even after a complete commit, so the user can act on it.
    // Another OK then runs the whole sequence again.
    if (out.Result == CommitOutcome::Status::Done && !out.Message)
        accept();
}

// Moves the stored bodies out of the database at once, independent of OK. The order is question,
// pause, folder check, conversion; the new mode is published only if the conversion reports that
// the files are now in use.
void FrmSettings::btnUseFileSystemClick() {
    const std::string folder = S(FolderBoxes[5]->text());
    if (Prompts().Show(ConvertQuestion(folder)).result != kResultYes)
        return;
    bool paused = false;
    if (env_.Control) {
        paused = PauseForMaintenance(*env_.Control);
        if (!paused)
            return;
    }
    // Resumes the threads from its destructor, so each way out below, whether a refused folder, an
    // absent connection or the normal end, lets them run again. It does nothing when no pause was
    // made.
    struct Release {
        ThreadControl* c;
        bool on;
        ~Release() {
            if (on)
                ResumeAfterPause(*c);
        }
    } release{env_.Control, paused};
    if (auto refusal = ConvertFolderRefusal(folder)) {
        Prompts().Show(*refusal);
        return;
    }
    if (!env_.Conn)
        return;
    DbSettingsStore store(*env_.Conn);
    ShowProgress("Exporting article bodies...", "Please wait...", false);
    ConvertHooks hooks;
    hooks.Progress = [](const std::string& h, const std::string& m, int p) { StepProgress(h, m, p); };
    const ConvertResult r = ConvertBodiesToFiles(*env_.Conn, store, CurrentSettings()->BodiesPath, hooks);
    // Closed before any message box, so the progress window does not stand beside the failure
    // report.
    CloseProgress();
    // Once the stored setting names the files, the running program reads
    // them too, even when rows were left behind.
    if (r.AsFiles) {
        // CollectValues reads this flag from the current settings, so a later OK in the same
        // dialog does not put the bodies back to database mode.
        auto now = std::make_shared<Settings>(*CurrentSettings());
        now->BodiesAsFiles = true;
        PublishSettings(now);
        btnUseFileSystem->setEnabled(false);
    }
    if (!r.Ok)
        Prompts().Show(ConvertFailedBox(r.Error));
}

// The result is not needed: the exclusions dialog saves and publishes its list itself, and
// CollectValues takes the list from the current settings.
void FrmSettings::btnADExcludeClick() {
    FrmAutoDeleteExclusions dlg(CvpIniPath(env_.DataFolder), this);
    dlg.exec();
}

}  // namespace cvp
