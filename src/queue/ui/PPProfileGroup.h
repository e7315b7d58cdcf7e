#pragma once
#include <QGroupBox>
#include <cstdint>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "services/StartupServices.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace cvp {

// " Post Processing Profile " of the queueing dialogs: the profile list
// ("<No Post Processing>" first), "&Edit" (the profile editor, once there is
// one) and "Remember" (the last profile, kept in the dialog's cvp.ini
// section as "PPRemember" and "PPLastUsed").
class PPProfileGroup : public QGroupBox {
    Q_OBJECT
public:
    PPProfileGroup(Connection* gui, QWidget* parent = nullptr);

    QComboBox* cmbProfiles = nullptr;
    QPushButton* btnEditPPProfiles = nullptr;
    QCheckBox* chkPPRemember = nullptr;
    // The ProfileID of each entry, as decimal text; "0" first.
    std::vector<std::string> ProfileIDs;

    // Refills the list and selects its first entry.
    void LoadProfiles();
    // With "PPRemember" "1": ticks Remember and selects the entry of "PPLastUsed".
    void ApplyRemembered(IniStore& ini, const std::string& section);
    // Writes "PPRemember" and "PPLastUsed".
    void StoreRemembered(IniStore& ini, const std::string& section);
    // The chosen profile's id, 0 for none.
    std::int64_t ChosenProfileID() const;
    void btnEditPPProfilesClick();

private:
    Connection* gui_;
};

}  // namespace cvp
