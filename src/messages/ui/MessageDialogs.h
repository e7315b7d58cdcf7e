#pragma once
#include <QDialog>
#include <array>
#include <memory>

#include "messages/ListNeighbours.h"

class QButtonGroup;
class QDialogButtonBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QRadioButton;
class QSpinBox;

namespace cvp {

class ListIni;

// "&OK" (the default) and "&Cancel" of the list's small dialogs.
QDialogButtonBox* OkCancelButtons(QDialog* dialog);

// "Limit Messages": how much of a large group to load.
class FrmMessageLimit : public QDialog {
    Q_OBJECT
public:
    FrmMessageLimit(std::int64_t limitCount, const QString& sortKey, const QString& header, int storedChoice,
                    QWidget* parent = nullptr);
    QLabel* lblHeader = nullptr;
    QSpinBox* edtFirst = nullptr;
    QSpinBox* edtLast = nullptr;
    std::array<QRadioButton*, 4> rgrplimit{};
    int ItemIndex() const;
};

// "Load messages in date range".
class FrmLoadDateRange : public QDialog {
    Q_OBJECT
public:
    explicit FrmLoadDateRange(QWidget* parent = nullptr);
    QDateEdit* dtpStart = nullptr;
    QDateEdit* dtpEnd = nullptr;
    void accept() override;
};

// "Column Show/Hide Editor": the eight optional columns with check marks.
class FrmColumnEditor : public QDialog {
    Q_OBJECT
public:
    // shown: sections 0 to 9.
    FrmColumnEditor(const std::array<bool, 10>& shown, QWidget* parent = nullptr);
    QListWidget* cbColumnList = nullptr;
    // The sections in the list's order: Score, Parts, Lines, Size, Date, Expires, From, Message-ID.
    static constexpr std::array<int, 8> kOrder = {9, 2, 3, 4, 5, 6, 7, 8};
    std::array<bool, 10> Checked() const;
};

// The list's small dialogs as windows.
class QtListDialogs : public ListDialogs {
public:
    QtListDialogs(std::shared_ptr<ListIni> ini, QWidget* owner) : ini_(std::move(ini)), owner_(owner) {}
    std::optional<LimitChoice> MessageLimit(std::int64_t limitCount, const std::string& sortKey,
                                            const std::string& header, int storedChoice) override;
    std::optional<std::pair<TDateTime, TDateTime>> LoadDateRange() override;
    SortPromptAnswer ColumnSortPrompt() override;

private:
    std::shared_ptr<ListIni> ini_;
    QWidget* owner_;
};

}  // namespace cvp
