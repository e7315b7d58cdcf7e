/*
 * Edits the look of one panel, with the sample as both the working state and the result. Prepare
 * loads the sample and sets which controls may be used, FormShow then fills the controls from the
 * sample, and from there each change of a control goes through UpdateSample back into the sample.
 * The flags sampleLocked_ and showing_ keep the filling of the controls from writing half-set
 * values back. The two colours live in foreground_ and background_, because their buttons hold
 * nothing but an icon.
 */
#include "settings/ui/FrmFontDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/ui/DialogButtons.h"
#include "core/ui/Drawing.h"
#include "core/ui/InterfaceLook.h"
#include "settings/ui/SamplePanel.h"

namespace cvp {

FrmFontDialog::FrmFontDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmFontDialog"));
    setWindowTitle(QStringLiteral("Font"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    cmbFontList = new QComboBox;
    cmbFontList->setObjectName(QStringLiteral("cmbFontList"));
    cmbFontList->setEditable(true);
    // A face typed and confirmed with Enter is used as text but not added to the list of installed
    // families.
    cmbFontList->setInsertPolicy(QComboBox::NoInsert);
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    families.removeDuplicates();
    cmbFontList->addItems(families);
    cmbFontList->completer()->setCompletionMode(QCompleter::InlineCompletion);
    cmbFontList->completer()->setCaseSensitivity(Qt::CaseInsensitive);

    edtSize = new QSpinBox;
    edtSize->setObjectName(QStringLiteral("edtSize"));
    // Below 1 point the sample disappears; OK would store it.
    edtSize->setRange(kMinSize, kMaxSize);

    chkBold = new QCheckBox(QStringLiteral("Bold"));
    chkBold->setObjectName(QStringLiteral("chkBold"));
    QFont bold = chkBold->font();
    bold.setBold(true);
    chkBold->setFont(bold);
    chkItalic = new QCheckBox(QStringLiteral("Italic"));
    chkItalic->setObjectName(QStringLiteral("chkItalic"));
    QFont italic = chkItalic->font();
    italic.setItalic(true);
    chkItalic->setFont(italic);

    btnForeground = new QToolButton;
    btnForeground->setObjectName(QStringLiteral("btnForeground"));
    btnForeground->setToolTip(QStringLiteral("Text color"));
    btnBackground = new QToolButton;
    btnBackground->setObjectName(QStringLiteral("btnBackground"));
    btnBackground->setToolTip(QStringLiteral("Background color"));
    for (QToolButton* b : {btnForeground, btnBackground})
        b->setIconSize(QSize(28, 20));

    pnlSample = new SamplePanel(QStringLiteral("Sample Text"));
    pnlSample->setObjectName(QStringLiteral("pnlSample"));
    pnlSample->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlSample->setCursor(Qt::ArrowCursor);
    pnlSample->setMinimumSize(260, 70);


    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Font:")), 0, 0);
    grid->addWidget(cmbFontList, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Size:")), 0, 1);
    grid->addWidget(edtSize, 1, 1);
    grid->setColumnStretch(0, 1);
    auto* styles = new QHBoxLayout;
    styles->addWidget(chkBold);
    styles->addWidget(chkItalic);
    styles->addStretch(1);
    styles->addWidget(btnForeground);
    styles->addWidget(btnBackground);
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel, {.okText = "OK"});
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addLayout(styles);
    lay->addWidget(pnlSample, 1);
    lay->addLayout(buttons);

    connect(chkBold, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    connect(chkItalic, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    // textChanged follows the typing, while editingFinished catches the value the box settles on
    // when it is left.
    connect(edtSize, &QSpinBox::textChanged, this, [this] { edtSizeChange(); });
    connect(edtSize, &QSpinBox::editingFinished, this, [this] { edtSizeChange(); });
    connect(btnForeground, &QToolButton::clicked, this, [this] { PickColour(true); });
    connect(btnBackground, &QToolButton::clicked, this, [this] { PickColour(false); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    PaintSwatches();
}

const PanelLook& FrmFontDialog::Sample() const { return pnlSample->Look(); }

// Must run before the dialog is shown. Ticking a box fires toggled and so UpdateSample, which
// would copy the controls' still default face, size and colours over the panel just loaded; the
// lock prevents that.
void FrmFontDialog::Prepare(const PanelLook& panel, const FontPicker& picker, std::optional<TColor> greyBase) {
    using S = FontPicker::Style;
    setWindowTitle(QString::fromUtf8(picker.Caption));
    // The captions name the panel ("Font - Message Viewer (Quoted Text)"):
    // longer than the dialog is wide.
    KeepCaptionWhole(this);
    SetSampleLocked(true);
    greyBase_ = greyBase;
    pnlSample->SetLook(panel, greyBase_);
    cmbFontList->setEnabled(picker.FontEnabled);
    edtSize->setEnabled(picker.FontEnabled);
    chkBold->setEnabled(picker.StyleEnabled);
    chkItalic->setEnabled(picker.StyleEnabled);
    // FormShow only adds ticks and never clears one, so a tick preset here survives. With Bold
    // preset and a plain panel, the box opens ticked while the sample stays plain until the next
    // UpdateSample, which OK also triggers.
    if (picker.Bold != S::AsIs)
        chkBold->setChecked(picker.Bold == S::Ticked);
    if (picker.Italic != S::AsIs)
        chkItalic->setChecked(picker.Italic == S::Ticked);
    SetSampleLocked(false);
}

std::optional<PanelLook> FrmFontDialog::Pick(QWidget* parent, const PanelLook& panel, const FontPicker& picker,
                                             std::optional<TColor> greyBase) {
    FrmFontDialog dialog(parent);
    dialog.Prepare(panel, picker, greyBase);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The look is copied into the result, as the reference from Sample() dies with the local
    // dialog.
    return dialog.Sample();
}

void FrmFontDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void FrmFontDialog::FormShow() {
    // The setters below fire the update handlers. Without the flag the first of them would store a
    // mix, such as the new size with the old ticks, and the rest would then be filled from it.
    showing_ = true;
    const PanelLook sample = Sample();
    const QString face = QString::fromStdString(sample.Face);
    // MatchFixedString ignores case, so a stored "arial" finds "Arial"; -1 means the face is not
    // in the list.
    const int at = cmbFontList->findText(face, Qt::MatchFixedString);
    if (at >= 0)
        cmbFontList->setCurrentIndex(at);
    // A face that is not installed stays the sample's face until another is picked.
    cmbFontList->setEditText(at >= 0 ? cmbFontList->itemText(at) : face);
    foreground_ = sample.Text;
    background_ = sample.Back;
    PaintSwatches();
    // A size outside the range is not put into the box, which keeps its own value; the next
    // UpdateSample then takes that value.
    if (sample.Size >= kMinSize && sample.Size <= kMaxSize)
        edtSize->setValue(sample.Size);
    if (sample.Bold)
        chkBold->setChecked(true);
    if (sample.Italic)
        chkItalic->setChecked(true);
    // Connected once, after the face is in place: a second show must not add a second connection,
    // and filling the list in the constructor must not count as a pick.
    if (!listConnected_) {
        connect(cmbFontList, &QComboBox::currentTextChanged, this, [this] { UpdateSample(); });
        listConnected_ = true;
    }
    showing_ = false;
}

void FrmFontDialog::UpdateSample() {
    if (showing_ || sampleLocked_)
        return;
    // Starts from the present look, so whatever has no control here is carried over unchanged.
    PanelLook s = Sample();
    s.Face = cmbFontList->currentText().toStdString();
    s.Text = foreground_;
    s.Back = background_;
    s.Size = edtSize->value();
    s.Bold = chkBold->isChecked();
    s.Italic = chkItalic->isChecked();
    pnlSample->SetLook(s, greyBase_);
}

void FrmFontDialog::edtSizeChange() {
    // An emptied box keeps the last size.
    if (!edtSize->cleanText().trimmed().isEmpty())
        UpdateSample();
}

void FrmFontDialog::btnOKClick() {
    // Leaving the size box first lets a size still being typed reach the sample.
    btnOK->setFocus();
    if (!edtSize->cleanText().trimmed().isEmpty()) {
        // Turns the typed text into the box's value now, in case the focus change above did not do
        // it.
        edtSize->interpretText();
        edtSizeChange();
    }
    accept();
}

void FrmFontDialog::SetForeground(TColor colour) {
    // The colour must be stored first, as both calls below read it from the member.
    foreground_ = colour;
    PaintSwatches();
    UpdateSample();
}

void FrmFontDialog::SetBackground(TColor colour) {
    background_ = colour;
    PaintSwatches();
    UpdateSample();
}

void FrmFontDialog::PaintSwatches() {
    // The swatch is as large as the icon, 28 by 20. A one-pixel pen draws a rectangle one pixel
    // wider and higher than asked, so 27 by 19 puts the border on the outermost pixels. Only the
    // painted colour is resolved; the member keeps its value.
    auto swatch = [](TColor c) {
        QPixmap pm(28, 20);
        pm.fill(ToQColor(ResolveColour(c)));
        QPainter p(&pm);
        p.setPen(Qt::black);
        p.drawRect(0, 0, 27, 19);
        return QIcon(pm);
    };
    btnForeground->setIcon(swatch(foreground_));
    btnBackground->setIcon(swatch(background_));
}

void FrmFontDialog::PickColour(bool foreground) {
    const TColor start = foreground ? foreground_ : background_;
    QColor c = QColorDialog::getColor(ToQColor(ResolveColour(start)), this,
                                      foreground ? QStringLiteral("Text Color") : QStringLiteral("Background Color"));
    // Cancel gives an invalid colour; returning here keeps the stored value, which is then not
    // replaced by its resolved form.
    if (!c.isValid())
        return;
    if (foreground)
        SetForeground(FromQColor(c));
    else
        SetBackground(FromQColor(c));
}

}  // namespace cvp
