#pragma once
#include <QAbstractListModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

#include "core/db/Connection.h"
#include "posting/OutboxCommands.h"

class QListView;
class QPlainTextEdit;
class QPushButton;

namespace cvp {

struct ComposeRequest;

// One row per article; the delegate paints its three bands.
class OutboxModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void SetRows(std::vector<OutboxRow> rows);
    const std::vector<OutboxRow>& Rows() const { return rows_; }

private:
    std::vector<OutboxRow> rows_;
};

// The bands of a row: Server, Newsgroups / Sent As, From, Sent / Subject.
class OutboxDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The band cell's title and text under a point of the row, for hints.
    static QString CellText(const OutboxRow& row, QPoint inRow, int lineHeight);
};

// The column titles above the bands.
class OutboxHeader;

// What the outbox window uses of the program.
struct OutboxEnv {
    std::function<Connection&()> Gui;
    std::function<void()> QueueEvent;
    // Opens the compose window with the row (RESEND).
    std::function<void(const ComposeRequest&)> OpenCompose;
};

// The compose request of "Edit message before sending".
ComposeRequest ResendRequest(const OutboxRow& row);

// "Corvane Pro - Outbox".
class FrmOutbox final : public QDialog {
    Q_OBJECT
public:
    explicit FrmOutbox(OutboxEnv env, QWidget* parent = nullptr);

    QListView* grdOutbox = nullptr;
    OutboxModel* Model = nullptr;
    QPushButton *btnClose = nullptr, *btnView = nullptr, *btnResend = nullptr, *btnDelete = nullptr;

    // Re-reads the list, keeping the selected article.
    void Refresh();
    const OutboxRow* Selected() const;
    void SelectRow(int row);
    void btnViewClick();
    void btnResendClick();
    void btnDeleteClick();

    // Shows a message's text; tests replace it.
    std::function<void(const OutboxRow&)> RunMessageViewer;

    ~FrmOutbox() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool NoRows();
    // While shown, the scheduler's refresh after a post reaches this window.
    void ListenForPosts(bool on);
    OutboxEnv env_;
    bool listening_ = false;
    bool shown_ = false;
};

// "Corvane Pro - Outbox Message".
class FrmOBMessage final : public QDialog {
    Q_OBJECT
public:
    explicit FrmOBMessage(const QString& text, QWidget* parent = nullptr);
    QPlainTextEdit* edtMessage = nullptr;
    QPushButton* btnClose = nullptr;
};

}  // namespace cvp
