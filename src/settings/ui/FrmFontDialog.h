#pragma once
#include <QDialog>
#include <optional>

#include "settings/FontPanels.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace cvp {

class SamplePanel;

// The font dialog of the font pages: face, size, style and the two colours
// of one panel, shown on a sample that is the dialog's result.
class FrmFontDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinSize = kMinFontSize;
    static constexpr int kMaxSize = kMaxFontSize;

    explicit FrmFontDialog(QWidget* parent = nullptr);

    // The calling order of a picker: lock, give the sample the panel, set
    // the controls' states, unlock. Showing the dialog then fills the
    // controls from the sample. `greyBase`: the sample draws a grey text as
    // the view the panel stands for draws it (SamplePanel::SetLook).
    void Prepare(const PanelLook& panel, const FontPicker& picker, std::optional<TColor> greyBase = std::nullopt);
    // Runs the dialog for a panel; the sample on OK, nullopt otherwise.
    static std::optional<PanelLook> Pick(QWidget* parent, const PanelLook& panel, const FontPicker& picker,
                                         std::optional<TColor> greyBase = std::nullopt);

    void SetSampleLocked(bool locked) { sampleLocked_ = locked; }
    const PanelLook& Sample() const;
    void UpdateSample();
    void btnOKClick();
    // The two colours of the colour panel; each change reaches the sample.
    void SetForeground(TColor colour);
    void SetBackground(TColor colour);
    TColor Foreground() const { return foreground_; }
    TColor Background() const { return background_; }

    QComboBox* cmbFontList = nullptr;
    QSpinBox* edtSize = nullptr;
    QCheckBox* chkBold = nullptr;
    QCheckBox* chkItalic = nullptr;
    QToolButton* btnForeground = nullptr;
    QToolButton* btnBackground = nullptr;
    SamplePanel* pnlSample = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void edtSizeChange();
    void PaintSwatches();
    void PickColour(bool foreground);

    std::optional<TColor> greyBase_;
    bool sampleLocked_ = false;
    bool showing_ = false;
    bool listConnected_ = false;
    TColor foreground_ = clWindowText;
    TColor background_ = clWindow;
};

}  // namespace cvp
