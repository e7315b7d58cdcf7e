#pragma once
#include <QDialog>

class QCheckBox;
class QPushButton;

namespace cvp {

class SettingsRowStore;
class ShellRegistry;

// "PowerPurge Settings": whether the next power purge also deletes orphaned
// rows and checks the post-processing sets, and whether it optimizes the
// database afterwards. OK writes both rows (inserting a missing one with the
// chosen value) and publishes the new settings; Cancel changes nothing.
class TFrmPowerPurgeSettings : public QDialog {
    Q_OBJECT
public:
    // `store`: where the rows go; the settings table of the database in use
    // when null.
    explicit TFrmPowerPurgeSettings(SettingsRowStore* store = nullptr, QWidget* parent = nullptr);

    QCheckBox* chkOrphanCheck = nullptr;
    QCheckBox* chkOptimize = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void FormShow();
    void btnOKClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    SettingsRowStore* store_;
};

// Shows the dialog modally over the main window.
void ShowPowerPurgeSettings(QWidget* owner);

// "mnuPowerPurgeSettings".
void RegisterPowerPurgeSettingsUi(ShellRegistry& registry);

}  // namespace cvp
