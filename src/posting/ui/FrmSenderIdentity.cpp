/*
 * Runs the dialogs in which identity profiles are listed, created, edited, deleted and given the
 * default mark. The list dialog reads its rows through ProfileStore into a small table model, and
 * after a change it loads them again instead of patching the model. Choosing a profile with OK
 * marks it as last used and publishes the auto-score settings edited above the list. The editor
 * gathers its fields, has them checked and stores them itself; the list learns only whether it was
 * accepted. Two small helper dialogs serve the editor, one for custom header lines and one showing
 * a decoded X-Face. The std::function members RunEditor, RunCustomHeaders and RunXFaceViewer
 * separate a click handler from the dialog it opens, so either can be replaced alone.
 */
#include "posting/ui/FrmSenderIdentity.h"

#include <QCheckBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cstring>

#include "core/base/Ascii.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/ListKeys.h"
#include "messages/XFace.h"
#include "posting/CustomHeaderRules.h"
#include "settings/Settings.h"
#include "settings/SettingsLoader.h"

namespace cvp {

namespace {

// Both directions go through UTF-8, which is what fromStdString and toStdString use, so stored
// text must be UTF-8 to survive a round trip through the widgets.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The common route to a message box here: it goes through Prompts() rather than a widget of its
// own, and the caller reads the pressed button from the returned answer's result.
TaskAnswer Ask(const std::string& instruction, const std::string& content, TaskIcon icon, unsigned buttons) {
    TaskDialog d;
    d.instruction = instruction;
    d.content = content;
    d.icon = icon;
    d.commonButtons = buttons;
    return Prompts().Show(d);
}

// For notices with a single OK button, where the answer carries no information and is dropped.
void Tell(const std::string& instruction, const std::string& content) {
    Ask(instruction, content, TaskIcon::Information, kButtonOK);
}

const char* const kInfoText =
    "Replies to your messages are tracked by using these profiles.  Therefore, changing or deleting a profile that "
    "was used to send a message before the message you sent is posted and downloaded will prevent replies from being "
    "flagged by Corvane Pro.";

// A QSpinBox accepts only 0 to 99 by default and clamps setValue to its range, so a stored score
// of -500 would load as 0. Opening the range to all of int keeps such values intact.
QSpinBox* ScoreEdit(const char* name, QWidget* parent) {
    auto* e = new QSpinBox(parent);
    e->setObjectName(QLatin1String(name));
    e->setRange(INT_MIN, INT_MAX);
    return e;
}

// Labels that go with every RunGuiCommand call in these dialogs; the command name is passed
// separately.
GuiCommandReport Report() {
    GuiCommandReport r;
    r.module = "Posting";
    r.description = "Identity profiles";
    return r;
}

}  // namespace

// Returns a null image for empty or undecodable input, which callers detect with isNull(). A
// negative result from DecodeXFace means failure.
QImage XFacePicture(const std::string& value) {
    XFaceBits bits{};
    if (value.empty() || DecodeXFace(value, bits) < 0)
        return {};
    QImage image(kXFaceSize, kXFaceSize, QImage::Format_Mono);
    // In a mono image each pixel is an index into a two-entry color table, so a clear bit becomes
    // white and a set bit black.
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    // The rows are copied one at a time because QImage pads each scan line to a multiple of 4
    // bytes. Six packed bytes hold 48 pixels but occupy 8 bytes in the image, so row 1 starts at
    // offset 6 in bits and offset 8 in the image; one single copy would skew the picture.
    for (int y = 0; y < kXFaceSize; ++y)
        std::memcpy(image.scanLine(y), bits.data() + y * 6, 6);
    return image;
}

// --- the list model -------------------------------------------------------------------

int ProfilesModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat table, so a valid parent, meaning some row, has no children. Views rely
    // on this to tell tables from trees.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int ProfilesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant ProfilesModel::data(const QModelIndex& index, int role) const {
    // The upper bound is tested as well as validity, since an index kept from before a reload may
    // point past a list that has become shorter.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const ProfileRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return Q(r.ProfileName);
    case Qt::ToolTipRole:
        return Q("\"" + r.Identity + "\" <" + r.NetAddress + ">");
    case Qt::FontRole:
        // The default profile is marked by a bold font alone. Other rows return an empty value,
        // which leaves the view's own font in use.
        if (r.ProfileID == defaultID_) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    default:
        return {};
    }
}

QVariant ProfilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0)
        return QStringLiteral("Profile");
    return {};
}

// The reset pair tells attached views that all old indexes are void. A view also loses its current
// index here, so a caller that wants to keep the selection must read it beforehand.
void ProfilesModel::SetRows(std::vector<ProfileRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Both the old and the new default row change their font, so the whole column is announced rather
// than one cell: with three rows, indexes 0 to 2. An empty list is skipped because its last row
// would be -1.
void ProfilesModel::SetDefaultID(int id) {
    defaultID_ = id;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0), {Qt::FontRole});
}

// --- the profile list -----------------------------------------------------------------

FrmSenderIdentity::FrmSenderIdentity(IdentityEnv env, QWidget* parent) : QDialog(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("FrmSenderIdentity"));
    setWindowTitle(QStringLiteral("Corvane Pro - Identity"));
    auto* root = new QVBoxLayout(this);

    auto* header = new QWidget(this);
    auto* hl = new QGridLayout(header);
    lblInfo = new QLabel(QLatin1String(kInfoText), header);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true);
    hl->addWidget(lblInfo, 0, 0, 1, 4);
    chkAutoScoreReplies = new QCheckBox(QStringLiteral("&Set score value of replies"), header);
    chkAutoScoreReplies->setObjectName(QStringLiteral("chkAutoScoreReplies"));
    hl->addWidget(chkAutoScoreReplies, 1, 0, 1, 4);
    edtMyPostsScore = ScoreEdit("edtMyPostsScore", header);
    edtRepliesScore = ScoreEdit("edtRepliesScore", header);
    edtScoreIncrement = ScoreEdit("edtScoreIncrement", header);
    hl->addWidget(new QLabel(QStringLiteral("My Posts"), header), 2, 0);
    hl->addWidget(edtMyPostsScore, 2, 1);
    hl->addWidget(new QLabel(QStringLiteral("Replies (base value)"), header), 2, 2);
    hl->addWidget(edtRepliesScore, 2, 3);
    hl->addWidget(new QLabel(QStringLiteral("Increment score of replies by:"), header), 3, 0, 1, 3);
    hl->addWidget(edtScoreIncrement, 3, 3);
    root->addWidget(header);

    auto* body = new QHBoxLayout;
    grdProfiles = new ListKeys<QTableView>(this);
    grdProfiles->setObjectName(QStringLiteral("grdProfiles"));
    // The grid owns the model, so both go away together with the dialog.
    Model = new ProfilesModel(grdProfiles);
    grdProfiles->setModel(Model);
    grdProfiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdProfiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdProfiles->setSelectionMode(QAbstractItemView::SingleSelection);
    grdProfiles->setAlternatingRowColors(true);
    grdProfiles->horizontalHeader()->setStretchLastSection(true);
    grdProfiles->verticalHeader()->hide();
    body->addWidget(grdProfiles, 1);
    auto* buttons = new QVBoxLayout;
    auto button = [&](const char* caption, const char* name) {
        auto* b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a QDialog are auto-default, which lets whichever has the focus answer
        // Enter. Turning that off leaves Enter to btnOK, made the default below.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnNew = button("&New", "btnNew");
    btnEdit = button("&Edit", "btnEdit");
    btnDelete = button("&Delete", "btnDelete");
    btnDefault = button("De&fault", "btnDefault");
    buttons->addStretch(1);
    btnOK = button("&OK", "btnOK");
    btnOK->setDefault(true);
    btnCancel = button("&Cancel", "btnCancel");
    body->addLayout(buttons);
    root->addLayout(body, 1);
    resize(520, 420);

    // Closes the dialog from the event loop after a failed load, once showEvent has returned. The
    // timer repeats by nature, so the handler stops it before rejecting.
    TimerClose = new QTimer(this);
    TimerClose->setInterval(500);
    connect(TimerClose, &QTimer::timeout, this, [this] {
        TimerClose->stop();
        reject();
    });
    // The list commands hand RunGuiCommand two callbacks: the handler itself, and one that reads
    // the rows again and resets the buttons, so the grid can be matched with the database even if
    // the handler did not get that far.
    connect(btnNew, &QPushButton::clicked, this, [this] {
        RunGuiCommand("btnNewClick", [this] { btnNewClick(); }, [this] { OpenList(); UpdateButtons(); }, Report());
    });
    connect(btnEdit, &QPushButton::clicked, this, [this] {
        RunGuiCommand("btnEditClick", [this] { btnEditClick(); }, [this] { OpenList(); UpdateButtons(); }, Report());
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        RunGuiCommand("btnDeleteClick", [this] { btnDeleteClick(); }, [this] { OpenList(); UpdateButtons(); }, Report());
    });
    connect(btnDefault, &QPushButton::clicked, this, [this] {
        RunGuiCommand("btnDefaultClick", [this] { btnDefaultClick(); }, [this] { OpenList(); UpdateButtons(); }, Report());
    });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        RunGuiCommand("btnOKClick", [this] { btnOKClick(); }, [this] { OpenList(); UpdateButtons(); }, Report());
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click on a profile has the full effect of OK, including saving the score settings
    // and closing the dialog.
    connect(grdProfiles, &QTableView::doubleClicked, this, [this] {
        if (!Model->Rows().empty())
            RunGuiCommand("btnOKClick", [this] { btnOKClick(); }, {}, Report());
    });

    // A new editor is built for each call, so nothing typed in an earlier one carries over.
    // EditMode and ProfileID must be set before exec(), because the editor reads them when it is
    // first shown. The result is true only if the profile was stored.
    RunEditor = [this](const QString& mode, int id) {
        FrmSenderIdentityEdit editor(env_.Gui(), this);
        editor.EditMode = mode;
        editor.ProfileID = id;
        return editor.exec() == QDialog::Accepted;
    };
}

void FrmSenderIdentity::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event again whenever the window reappears, for instance after being hidden.
    // Without this guard, unsaved score edits would be overwritten by the stored values.
    if (shown_)
        return;
    shown_ = true;
    const auto settings = CurrentSettings();
    // Works on a copy, and falls back to default-built settings when none have been published yet.
    const Settings values = settings ? *settings : Settings{};
    chkAutoScoreReplies->setChecked(values.AutoScoreReplies);
    edtMyPostsScore->setValue(values.ASMyPosts);
    edtRepliesScore->setValue(values.ASReplies);
    edtScoreIncrement->setValue(values.ASIncrement);
    if (!OpenList()) {
        Ask("Unable to open \"Profiles\"...",
            "Corvane Pro was not able to retrieve profiles from the database at this time. Please try again later.",
            TaskIcon::Information, kButtonOK);
        // Started after the message has been answered, so the half second counts from then.
        TimerClose->start();
    }
    DefaultProfileID = ReadDefaultProfile(env_.DataFolder);
    Model->SetDefaultID(DefaultProfileID);
    // Must come after OpenList, since the button states depend on whether the model has rows.
    UpdateButtons();
}

// Reloads the rows and tries to keep the same profile selected. A DatabaseError is not passed on:
// the list is emptied, so that UpdateButtons disables the commands that need a row, and false is
// returned.
bool FrmSenderIdentity::OpenList() {
    // Taken before SetRows, because the model reset clears the grid's current index.
    const std::optional<ProfileRow> kept = Selected();
    try {
        ProfileStore store(env_.Gui());
        Model->SetRows(store.List());
    } catch (const DatabaseError&) {
        Model->SetRows({});
        return false;
    }
    // The match is by ProfileID, not by position: if profile 7 moves from row 2 to row 3 because a
    // new one sorts before it, row 3 is selected. With no earlier selection, or after its row was
    // deleted, the first row is taken.
    int row = 0;
    if (kept)
        for (std::size_t i = 0; i < Model->Rows().size(); ++i)
            if (Model->Rows()[i].ProfileID == kept->ProfileID)
                row = static_cast<int>(i);
    SelectRow(row);
    return true;
}

// Out-of-range rows are ignored, which covers an empty list: row 0 is then not below a count of 0.
void FrmSenderIdentity::SelectRow(int row) {
    if (row >= 0 && row < Model->rowCount())
        grdProfiles->setCurrentIndex(Model->index(row, 0));
}

// Returns a copy of the row, so the result stays usable after the model has been reloaded.
std::optional<ProfileRow> FrmSenderIdentity::Selected() const {
    const QModelIndex i = grdProfiles->currentIndex();
    if (!i.isValid() || i.row() >= static_cast<int>(Model->Rows().size()))
        return std::nullopt;
    return Model->Rows()[static_cast<std::size_t>(i.row())];
}

// Brings the controls in line with whether any profile exists. New and Cancel are left out, as
// both make sense with an empty list.
void FrmSenderIdentity::UpdateButtons() {
    const bool any = !Model->Rows().empty();
    for (QPushButton* b : {btnEdit, btnDelete, btnOK, btnDefault})
        b->setEnabled(any);
    if (!any)
        chkAutoScoreReplies->setChecked(false);
    chkAutoScoreReplies->setEnabled(any);
    // A read-only spin box keeps its normal colors, so the disabled look is painted by hand. The
    // colors come from the dialog's palette rather than the spin box's own, which may already hold
    // the grey ones; that way the normal look can be restored.
    for (QSpinBox* e : {edtMyPostsScore, edtRepliesScore, edtScoreIncrement}) {
        e->setReadOnly(!any);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, palette().color(any ? QPalette::Base : QPalette::Button));
        p.setColor(QPalette::Text, palette().color(any ? QPalette::Text : QPalette::ButtonText));
        e->setPalette(p);
    }
}

// The 0 stands for a profile that has no ID yet. If the editor is cancelled, the list is left as
// it is.
void FrmSenderIdentity::btnNewClick() {
    if (RunEditor(QStringLiteral("NEW"), 0)) {
        OpenList();
        UpdateButtons();
    }
}

void FrmSenderIdentity::btnEditClick() {
    const auto sel = Selected();
    if (!sel)
        return;
    if (RunEditor(QStringLiteral("EDIT"), sel->ProfileID)) {
        OpenList();
        UpdateButtons();
    }
}

void FrmSenderIdentity::btnDeleteClick() {
    const auto sel = Selected();
    if (!sel)
        return;
    // Refusing here keeps the stored default from pointing at a deleted row. The check relies on
    // DefaultProfileID, which is read on first showing and updated by btnDefaultClick.
    if (sel->ProfileID == DefaultProfileID) {
        Ask("Cannot delete default profile",
            "The selected profile is set as the default profile. Please set a different profile as the default before "
            "deleting this profile.",
            TaskIcon::Question, kButtonOK);
        return;
    }
    // Only an explicit Yes deletes; any other result leaves the profile alone.
    if (Ask("Delete selected identity profile?",
            "Are you sure you want to delete the selected identity profile?\r\rNote: Deleting a profile will prevent "
            "Corvane Pro from identifying replies to posts that were made using the deleted profile.",
            TaskIcon::Question, kButtonYes | kButtonNo)
            .result != kResultYes)
        return;
    ProfileStore(env_.Gui()).Delete(sel->ProfileID);
    OpenList();
    UpdateButtons();
}

void FrmSenderIdentity::btnDefaultClick() {
    const auto sel = Selected();
    if (!sel)
        return;
    // The default is kept in a file in the data folder, not in the profile rows. The member
    // changes only after a successful write, so on failure the bold mark stays with the previous
    // default.
    if (!WriteDefaultProfile(env_.DataFolder, sel->ProfileID)) {
        Ask("Unable to save default setting",
            "Corvane Pro was unable to write to:\r\r" + (env_.DataFolder / "cvp.ini").string(), TaskIcon::Error,
            kButtonOK);
    } else {
        DefaultProfileID = sel->ProfileID;
    }
    Model->SetDefaultID(DefaultProfileID);
    grdProfiles->viewport()->update();
}

void FrmSenderIdentity::btnOKClick() {
    const auto sel = Selected();
    // Reached without a row when the list is empty or nothing is current; the dialog then stays
    // open.
    if (Model->Rows().empty() || !sel) {
        Tell("No profiles available", "You have not yet created any identity profiles.");
        return;
    }
    // Done before the settings are touched, so if this database call throws, neither the store nor
    // the published settings have changed and the dialog stays open.
    ProfileStore(env_.Gui()).MarkUsedLast(sel->ProfileID);
    const auto current = CurrentSettings();
    // Starts from a full copy of the current settings and replaces four fields, so the others keep
    // their values. The shared object already published is not modified, since other holders may
    // be reading it.
    auto next = std::make_shared<Settings>(current ? *current : Settings{});
    next->AutoScoreReplies = chkAutoScoreReplies->isChecked();
    next->ASMyPosts = edtMyPostsScore->value();
    next->ASReplies = edtRepliesScore->value();
    next->ASIncrement = edtScoreIncrement->value();
    // Stored first and published second, so the running program does not pick up values that
    // failed to be written.
    WriteAutoScoreSettings(env_.SettingsStore(), *next);
    PublishSettings(next);
    accept();
}

// --- the profile editor ---------------------------------------------------------------

FrmSenderIdentityEdit::FrmSenderIdentityEdit(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmSenderIdentityEdit"));
    setWindowTitle(QStringLiteral("Corvane Pro - Profile"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto edit = [&](const char* label, const char* name, int length) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        // The limit counts UTF-16 units and applies to setText too, so a longer stored value is
        // cut when it is loaded into the field.
        e->setMaxLength(length);
        form->addRow(QLatin1String(label), e);
        return e;
    };
    edtProfileName = edit("Profile name:", "edtProfileName", 50);
    edtIdentity = edit("Identity:", "edtIdentity", 50);
    edtOrganization = edit("Organization:", "edtOrganization", 50);
    edtEmail = edit("E-mail address:", "edtEmail", 100);
    edtReplyTo = edit("Reply-to:", "edtReplyTo", 100);
    root->addLayout(form);

    auto* sig = new QGroupBox(QStringLiteral(" Signature "), this);
    auto* sl = new QVBoxLayout(sig);
    edtSignature = new QPlainTextEdit(sig);
    edtSignature->setObjectName(QStringLiteral("edtSignature"));
    edtSignature->setLineWrapMode(QPlainTextEdit::NoWrap);
    sl->addWidget(edtSignature);
    root->addWidget(sig, 1);

    auto* xf = new QGroupBox(QStringLiteral(" X-Face "), this);
    auto* xl = new QHBoxLayout(xf);
    edtXFace = new QPlainTextEdit(xf);
    edtXFace->setObjectName(QStringLiteral("edtXFace"));
    edtXFace->setLineWrapMode(QPlainTextEdit::NoWrap);
    edtXFace->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for four lines of text plus 12 pixels for the frame and margins.
    edtXFace->setFixedHeight(edtXFace->fontMetrics().lineSpacing() * 4 + 12);
    xl->addWidget(edtXFace, 1);
    btnViewXFace = new QPushButton(QStringLiteral("&View"), xf);
    btnViewXFace->setObjectName(QStringLiteral("btnViewXFace"));
    btnViewXFace->setAutoDefault(false);
    xl->addWidget(btnViewXFace, 0, Qt::AlignTop);
    root->addWidget(xf);

    auto* bl = new QHBoxLayout;
    btnCustomHeaders = new QPushButton(QStringLiteral("C&ustom Headers"), this);
    btnCustomHeaders->setObjectName(QStringLiteral("btnCustomHeaders"));
    btnCustomHeaders->setAutoDefault(false);
    bl->addWidget(btnCustomHeaders);
    bl->addStretch(1);
    AddOkCancel(bl, this, this, btnOK, btnCancel, {.cancelAutoDefault = false});
    root->addLayout(bl);
    resize(520, 560);

    connect(btnCustomHeaders, &QPushButton::clicked, this, [this] { RunGuiCommand("btnCustomHeadersClick", [this] { btnCustomHeadersClick(); }, {}, Report()); });
    connect(btnViewXFace, &QPushButton::clicked, this, [this] { RunGuiCommand("btnViewXFaceClick", [this] { btnViewXFaceClick(); }, {}, Report()); });
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuiCommand("btnOKClick", [this] { btnOKClick(); }, {}, Report()); });

    // An empty optional means the dialog was cancelled, while an empty list means the user removed
    // all headers. The two must stay distinct, because the second is a real change.
    RunCustomHeaders = [this](const QStringList& lines) -> std::optional<QStringList> {
        FrmCustomHeaders w(lines, this);
        if (w.exec() != QDialog::Accepted)
            return std::nullopt;
        return w.Lines();
    };
    RunXFaceViewer = [this](const QImage& image) {
        FrmXFaceViewer w(image, this);
        w.exec();
    };
}

void FrmSenderIdentityEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Loads the profile on the first showing only; a later show event would otherwise discard what
    // the user has typed.
    if (!shown_) {
        shown_ = true;
        RunGuiCommand("FormShow", [this] { FormShow(); }, {}, Report());
    }
}

// Any mode other than EDIT starts with blank fields. The same happens if the profile's row is no
// longer found.
void FrmSenderIdentityEdit::FormShow() {
    CustomHeaderLines.clear();
    if (EditMode != QStringLiteral("EDIT"))
        return;
    const auto row = ProfileStore(gui_).Read(ProfileID);
    if (!row)
        return;
    edtProfileName->setText(Q(row->ProfileName));
    edtIdentity->setText(Q(row->Identity));
    edtOrganization->setText(Q(row->Organization));
    edtEmail->setText(Q(row->NetAddress));
    edtReplyTo->setText(Q(row->ReplyTo));
    edtSignature->setPlainText(Q(row->Signature));
    edtXFace->setPlainText(Q(row->XFace));
    // The empty case is skipped because splitting an empty string yields one empty line, not an
    // empty list. In the pattern, \r\n stands before the single characters, so "A\r\nB" gives two
    // lines; the other order would put an empty line between them.
    if (!row->CustomHeaders.empty())
        CustomHeaderLines = Q(row->CustomHeaders).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

// Used by both the preview and the save, so the picture shown comes from the same text that is
// stored.
std::string FrmSenderIdentityEdit::XFaceText() const { return JoinXFaceLines(S(edtXFace->toPlainText())); }

void FrmSenderIdentityEdit::btnCustomHeadersClick() {
    // Tests whether a list was returned, not whether it has content, so clearing all headers takes
    // effect. The lines stay in memory until the profile itself is saved.
    if (auto lines = RunCustomHeaders(CustomHeaderLines))
        CustomHeaderLines = *lines;
}

void FrmSenderIdentityEdit::btnViewXFaceClick() {
    const std::string text = XFaceText();
    if (text.empty()) {
        Tell("No X-Face data has been entered", "");
        return;
    }
    const QImage image = XFacePicture(text);
    if (image.isNull()) {
        Tell("Invalid X-Face data",
             "The X-Face data could not be converted into a valid image. Only the X-Face data itself should be "
             "included. Do no include the \"X-Face: \" header information.");
        return;
    }
    RunXFaceViewer(image);
}

// Fields are checked before the database is asked about the name. Each refusal returns without
// closing, so the user's input stays in place for correction.
void FrmSenderIdentityEdit::btnOKClick() {
    ProfileFields f;
    f.ProfileName = S(edtProfileName->text());
    f.Identity = S(edtIdentity->text());
    f.Organization = S(edtOrganization->text());
    f.NetAddress = S(edtEmail->text());
    f.ReplyTo = S(edtReplyTo->text());
    f.Signature = S(edtSignature->toPlainText());
    f.XFace = XFaceText();
    // Joined with \r\n for storage, which FormShow splits again on loading.
    f.CustomHeaders = S(CustomHeaderLines.join(QStringLiteral("\r\n")));
    if (const auto refusal = CheckProfileFields(f)) {
        Tell(refusal->Instruction, refusal->Content);
        return;
    }
    const bool edit = EditMode == QStringLiteral("EDIT");
    ProfileStore store(gui_);
    // When editing, the profile's own ID goes along so that saving under an unchanged name is not
    // taken for a clash with itself; a new profile passes 0.
    if (store.NameTaken(f.ProfileName, edit ? ProfileID : 0)) {
        Tell("Profile \"" + f.ProfileName + "\" already exists", "A profile already exists using this profile name.");
        return;
    }
    if (edit)
        store.Update(ProfileID, f);
    else
        ProfileID = store.Insert(f);
    // Reached only after the store call has returned. If that call throws, the editor remains open
    // with its contents.
    accept();
}

// --- custom headers -------------------------------------------------------------------

FrmCustomHeaders::FrmCustomHeaders(const QStringList& lines, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmCustomHeaders"));
    setWindowTitle(QStringLiteral("Custom Headers"));
    auto* root = new QVBoxLayout(this);
    edtCustomHeaders = new QPlainTextEdit(this);
    edtCustomHeaders->setObjectName(QStringLiteral("edtCustomHeaders"));
    edtCustomHeaders->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    edtCustomHeaders->setFont(mono);
    edtCustomHeaders->setPlainText(lines.join(QLatin1Char('\n')));
    root->addWidget(edtCustomHeaders, 1);
    root->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    resize(480, 300);
    connect(btnOK, &QPushButton::clicked, this, &FrmCustomHeaders::btnOKClick);
}

// Empty text gives an empty list, where a plain split would give one empty line. Splitting on \n
// is enough, as toPlainText uses it between paragraphs whatever line ends were pasted.
QStringList FrmCustomHeaders::Lines() const {
    const QString text = edtCustomHeaders->toPlainText();
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

// Headers are checked here, before the editor gets them, and a refusal keeps the window open.
// Cancelling skips the check, since the lines are then dropped.
void FrmCustomHeaders::btnOKClick() {
    if (const auto refusal = CheckCustomHeaders(S(edtCustomHeaders->toPlainText()))) {
        Tell(refusal->Instruction, refusal->Content);
        return;
    }
    accept();
}

// --- the X-Face viewer ----------------------------------------------------------------

FrmXFaceViewer::FrmXFaceViewer(const QImage& image, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmXFaceViewer"));
    setWindowTitle(QStringLiteral("X-Face"));
    // CustomizeWindowHint switches off the default title bar buttons and WindowTitleHint brings
    // back the title alone, so the window is meant to be left by its Close button or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* root = new QVBoxLayout(this);
    imgXFace = new QLabel(this);
    imgXFace->setObjectName(QStringLiteral("imgXFace"));
    imgXFace->setAlignment(Qt::AlignCenter);
    // Gives the label at least 96 by 96 pixels; the picture is centered in it at its own size, not
    // stretched.
    imgXFace->setMinimumSize(96, 96);
    imgXFace->setPixmap(QPixmap::fromImage(image));
    root->addWidget(imgXFace, 1);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    root->addWidget(btnClose, 0, Qt::AlignCenter);
    // Ends with reject because there is nothing to accept; the caller ignores the result of
    // exec().
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace cvp
