#include "queue/ui/PPProfileGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "attachments/QueueFolders.h"
#include "core/base/GuiCommand.h"
#include "core/text/TextUtils.h"
#include "queue/ui/QueueUi.h"

namespace cvp {

using namespace queue_ui;

PPProfileGroup::PPProfileGroup(Connection* gui, QWidget* parent)
    : QGroupBox(QStringLiteral(" Post Processing Profile "), parent), gui_(gui) {
    setObjectName(QStringLiteral("grpPPProfile"));
    cmbProfiles = new QComboBox;
    cmbProfiles->setObjectName(QStringLiteral("cmbProfiles"));
    cmbProfiles->setMinimumWidth(200);
    btnEditPPProfiles = new QPushButton(QStringLiteral("&Edit"));
    btnEditPPProfiles->setObjectName(QStringLiteral("btnEditPPProfiles"));
    // The profile editor belongs to the attachment windows; until they offer it the button waits.
    btnEditPPProfiles->setEnabled(static_cast<bool>(QueueWindowHooks().EditPPProfiles));
    chkPPRemember = new QCheckBox(QStringLiteral("Remember"));
    chkPPRemember->setObjectName(QStringLiteral("chkPPRemember"));
    auto* row = new QHBoxLayout(this);
    row->addWidget(cmbProfiles, 1);
    row->addWidget(btnEditPPProfiles);
    row->addWidget(chkPPRemember);
    connect(btnEditPPProfiles, &QPushButton::clicked, this, &PPProfileGroup::btnEditPPProfilesClick);
}

void PPProfileGroup::LoadProfiles() {
    ProfileIDs.clear();
    cmbProfiles->clear();
    std::vector<PPProfileName> list{{0, "<No Post Processing>"}};
    if (gui_) {
        RunGuiCommand(
            "LoadProfiles", [&] { list = LoadPPProfiles(*gui_); }, {},
            PromptReport("The post-processing profiles cannot be read"));
    }
    for (const auto& p : list) {
        ProfileIDs.push_back(std::to_string(p.ID));
        cmbProfiles->addItem(Q(p.Description));
    }
    cmbProfiles->setCurrentIndex(0);
}

void PPProfileGroup::ApplyRemembered(IniStore& ini, const std::string& section) {
    if (ini.Read(section, "PPRemember", "0") != "1")
        return;
    chkPPRemember->setChecked(true);
    const std::string last = ini.Read(section, "PPLastUsed", "0");
    int found = 0;
    for (std::size_t i = 0; i < ProfileIDs.size(); ++i)
        if (ProfileIDs[i] == last)
            found = static_cast<int>(i);
    cmbProfiles->setCurrentIndex(found);
}

void PPProfileGroup::StoreRemembered(IniStore& ini, const std::string& section) {
    const bool remember = chkPPRemember->isChecked();
    ini.Write(section, "PPRemember", remember ? "1" : "0");
    const int i = cmbProfiles->currentIndex();
    const bool valid = i >= 0 && static_cast<std::size_t>(i) < ProfileIDs.size();
    ini.Write(section, "PPLastUsed", remember && valid ? ProfileIDs[static_cast<std::size_t>(i)] : "0");
}

std::int64_t PPProfileGroup::ChosenProfileID() const {
    const int i = cmbProfiles->currentIndex();
    if (i < 0 || static_cast<std::size_t>(i) >= ProfileIDs.size())
        return 0;
    std::int64_t id = 0;
    return TryTextToInt64(ProfileIDs[static_cast<std::size_t>(i)], id) ? id : 0;
}

void PPProfileGroup::btnEditPPProfilesClick() {
    if (!QueueWindowHooks().EditPPProfiles)
        return;
    QueueWindowHooks().EditPPProfiles(window());
    LoadProfiles();
}

}  // namespace cvp
