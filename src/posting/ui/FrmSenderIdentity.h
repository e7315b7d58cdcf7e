#pragma once
#include <QAbstractTableModel>
#include <QDialog>
#include <QImage>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/db/Connection.h"
#include "posting/ProfileStore.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

namespace cvp {

class SettingsRowStore;

// The picture of an X-Face value (48 by 48, black on white); a null image
// when the value does not decode.
QImage XFacePicture(const std::string& value);

// The profile list, ordered by name; the default profile in bold.
class ProfilesModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetRows(std::vector<ProfileRow> rows);
    void SetDefaultID(int id);
    const std::vector<ProfileRow>& Rows() const { return rows_; }

private:
    std::vector<ProfileRow> rows_;
    int defaultID_ = 0;
};

// What the identity windows use of the program.
struct IdentityEnv {
    std::function<Connection&()> Gui;
    std::filesystem::path DataFolder;  // cvp.ini
    // The table `settings` on the GUI connection.
    std::function<SettingsRowStore&()> SettingsStore;
};

// "Corvane Pro - Identity": the profiles, the default profile and the
// reply-scoring settings.
class FrmSenderIdentity final : public QDialog {
    Q_OBJECT
public:
    explicit FrmSenderIdentity(IdentityEnv env, QWidget* parent = nullptr);

    QTableView* grdProfiles = nullptr;
    QLabel* lblInfo = nullptr;
    QCheckBox* chkAutoScoreReplies = nullptr;
    QSpinBox *edtMyPostsScore = nullptr, *edtRepliesScore = nullptr, *edtScoreIncrement = nullptr;
    QPushButton *btnNew = nullptr, *btnEdit = nullptr, *btnDelete = nullptr, *btnDefault = nullptr,
                *btnOK = nullptr, *btnCancel = nullptr;
    QTimer* TimerClose = nullptr;
    ProfilesModel* Model = nullptr;
    int DefaultProfileID = 0;

    // The selected profile (after OK: the chosen one).
    std::optional<ProfileRow> Selected() const;
    void SelectRow(int row);
    void UpdateButtons();
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnDefaultClick();
    void btnOKClick();

    // Opens the editor; tests replace it. Returns true on OK.
    std::function<bool(const QString& editMode, int profileID)> RunEditor;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool OpenList();
    IdentityEnv env_;
    bool shown_ = false;
};

// "Corvane Pro - Profile": a new profile or a change to one.
class FrmSenderIdentityEdit final : public QDialog {
    Q_OBJECT
public:
    FrmSenderIdentityEdit(Connection& gui, QWidget* parent = nullptr);

    QString EditMode = QStringLiteral("NEW");
    int ProfileID = 0;
    QStringList CustomHeaderLines;

    QLineEdit *edtProfileName = nullptr, *edtIdentity = nullptr, *edtOrganization = nullptr, *edtEmail = nullptr,
              *edtReplyTo = nullptr;
    QPlainTextEdit *edtSignature = nullptr, *edtXFace = nullptr;
    QPushButton *btnViewXFace = nullptr, *btnCustomHeaders = nullptr, *btnOK = nullptr, *btnCancel = nullptr;

    // Reads the row in "EDIT" mode (done when shown).
    void FormShow();
    void btnCustomHeadersClick();
    void btnViewXFaceClick();
    void btnOKClick();
    std::string XFaceText() const;

    // The custom-header window; tests replace it. The new lines, or nothing
    // when cancelled.
    std::function<std::optional<QStringList>(const QStringList&)> RunCustomHeaders;
    // The X-Face viewer; tests replace it.
    std::function<void(const QImage&)> RunXFaceViewer;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Connection& gui_;
    bool shown_ = false;
};

// "Custom Headers": the extra header lines of a profile.
class FrmCustomHeaders final : public QDialog {
    Q_OBJECT
public:
    explicit FrmCustomHeaders(const QStringList& lines, QWidget* parent = nullptr);
    QPlainTextEdit* edtCustomHeaders = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
    QStringList Lines() const;
    // Refuses a malformed or reserved line, naming it.
    void btnOKClick();
};

// "X-Face": the decoded picture.
class FrmXFaceViewer final : public QDialog {
    Q_OBJECT
public:
    explicit FrmXFaceViewer(const QImage& image, QWidget* parent = nullptr);
    QLabel* imgXFace = nullptr;
    QPushButton* btnClose = nullptr;
};

}  // namespace cvp
