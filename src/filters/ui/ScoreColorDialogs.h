#pragma once
#include <QDialog>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/db/Connection.h"
#include "settings/SettingCoding.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace cvp {

// A square or field showing a colour; a click opens the colour dialog with
// its custom colours at the current colour.
class ColorSquare : public QToolButton {
    Q_OBJECT
public:
    explicit ColorSquare(QWidget* parent = nullptr);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // Runs the colour dialog (tests answer it): the chosen colour, or
    // nullopt on Cancel.
    std::function<std::optional<TColor>(TColor current)> PickColor;

private:
    TColor color_ = clWindow;
};

// "Score Range": low, high, description and colour of one range.
class TFrmScoreColorRange : public QDialog {
    Q_OBJECT
public:
    explicit TFrmScoreColorRange(QWidget* parent = nullptr);
    QSpinBox *edtLow = nullptr, *edtHigh = nullptr;
    QLineEdit* edtDescription = nullptr;
    ColorSquare* ColorSquare1 = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
};

// "Score Colors Editor": the ranges of `scorecolors`, kept free of
// overlaps; each change reloads the ranges the list paints with.
class TFrmScoreColorEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFrmScoreColorEditor(Connection& gui, QWidget* parent = nullptr);
    QTreeWidget* tvScoreColors = nullptr;
    QPushButton *btnAdd = nullptr, *btnEdit = nullptr, *btnDelete = nullptr, *btnClose = nullptr;
    QAction *mnuAddRange = nullptr, *mnuEditRange = nullptr, *mnuDeleteRange = nullptr;

    void ShowRanges();
    void UpdateButtons();
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    // Runs the range dialog (tests answer it); the default shows it modally.
    std::function<int(TFrmScoreColorRange&)> RangeExec = [](TFrmScoreColorRange& d) { return d.exec(); };

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Stores through fn; a failure is reported and leaves the ranges as they were.
    void Store(const std::function<void()>& fn);
    Connection& gui_;
    bool shown_ = false;
};

// "Size Column Colors": the five colours and four byte thresholds of the
// size column. OK only when every threshold is a 64-bit whole number.
class TFrmSizeColorEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSizeColorEdit(QWidget* parent = nullptr);
    std::array<QLineEdit*, 4> edtRange{};
    std::array<ColorSquare*, 5> edtColor{};
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
    void btnOKClick();
    // The thresholds after OK.
    std::array<std::int64_t, 4> Ranges() const;
};

// `mnuEditSizeColorsClick`: the dialog, then the colours and thresholds
// stored in settings and the snapshot; true when stored.
bool EditSizeColors(Connection& gui, QWidget* parent, const std::function<int(TFrmSizeColorEdit&)>& exec = {});
// The two "Show Score Colors in ..." items: stores ScoreColorInSubj.
void StoreScoreColorInSubj(Connection& gui, bool inSubject);

}  // namespace cvp
