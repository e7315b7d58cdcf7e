#pragma once
#include <QDialog>
#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "messages/commands/Properties.h"

class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTreeWidget;

namespace cvp {

struct CommandEnv;

// The "Value" cell of a part row: light red without a stored body, light
// green with one (unless selected); the text on one line with an ellipsis.
class PropertyValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "Properties" (`TFrmMessageProperties`): what the selected rows are made of.
class TFrmMessageProperties : public QDialog {
    Q_OBJECT
public:
    // env: the command environment of the segment tools (may be null: the
    // popup then stays disabled).
    TFrmMessageProperties(Connection& gui, CommandEnv* env, QWidget* parent = nullptr);

    std::vector<std::string> SelectedRefs;
    // Builds the caption and the rows (`FormShow`).
    void FormShow();

    QLabel* lblSelected = nullptr;
    QTreeWidget* tvProperties = nullptr;
    QPushButton* btnClose = nullptr;
    QMenu* popProperties = nullptr;
    QAction* mnuViewRawSegment = nullptr;
    QAction* mnuQueueSegment = nullptr;

    // Enables the popup's items for the rows (`popPropertiesPopup`).
    void popPropertiesPopup();
    void mnuViewRawSegmentClick();
    void mnuQueueSegmentClick();
    // Runs the tools' windows (tests answer them).
    std::function<int(QDialog&)> Exec;

private:
    Connection& gui_;
    CommandEnv* env_;
};

// The tag of a row as the tree keeps it.
inline constexpr int kPropertyTagRole = Qt::UserRole + 1;
// The value's stored bytes (a part's Message-ID as received).
inline constexpr int kPropertyBytesRole = Qt::UserRole + 2;

// "&Properties" of the message list for its selected rows.
void ShowMessageProperties(CommandEnv& env, QWidget* parent);

}  // namespace cvp
