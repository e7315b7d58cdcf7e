#include "queue/ui/FrmQuickQueue.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/text/TextUtils.h"
#include "core/ui/DialogButtons.h"
#include "queue/ui/PPProfileGroup.h"

namespace cvp {

using namespace queue_ui;

namespace {
constexpr const char* kSection = "QuickQueue";
}

FrmQuickQueue::FrmQuickQueue(QueueDialogContext context, QWidget* parent) : QDialog(parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("FrmQuickQueue"));
    setWindowTitle(QStringLiteral("Quick Queue"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    rgrpPathOptions = new QGroupBox(QStringLiteral(" Auto-Save Path Format "));
    rgrpPathOptions->setObjectName(QStringLiteral("rgrpPathOptions"));
    pathOptions = new QButtonGroup(this);
    auto* radios = new QVBoxLayout(rgrpPathOptions);
    const char* captions[] = {"<Default Folder>", "<Default Folder>/<Subject>", "<Default Folder>/<Newsgroup>/<Subject>"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(captions[i]));
        r->setObjectName(QStringLiteral("rbPath%1").arg(i));
        pathOptions->addButton(r, i);
        radios->addWidget(r);
    }
    SetPathOption(0);
    chkAutoSaveText = new QCheckBox(QStringLiteral("Auto-Save &Text Messages"));
    chkAutoSaveText->setObjectName(QStringLiteral("chkAutoSaveText"));
    grpPPProfile = new PPProfileGroup(c_.Gui);
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(rgrpPathOptions);
    v->addWidget(chkAutoSaveText);
    v->addWidget(grpPPProfile);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &FrmQuickQueue::btnOKClick);
}

int FrmQuickQueue::PathOption() const { return std::max(0, pathOptions->checkedId()); }

void FrmQuickQueue::SetPathOption(int option) {
    if (auto* b = pathOptions->button(option >= 0 && option <= 2 ? option : 0))
        b->setChecked(true);
}

void FrmQuickQueue::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_)
        FormShow();
}

void FrmQuickQueue::FormShow() {
    shown_ = true;
    std::int64_t option = 0;
    if (c_.Ini && !TryTextToInt64(c_.Ini->Read(kSection, "Default", "0"), option))
        option = 0;
    SetPathOption(static_cast<int>(option));
    grpPPProfile->LoadProfiles();
    if (c_.Ini)
        grpPPProfile->ApplyRemembered(*c_.Ini, kSection);
}

void FrmQuickQueue::btnOKClick() {
    if (c_.Ini) {
        c_.Ini->Write(kSection, "Default", std::to_string(PathOption()));
        grpPPProfile->StoreRemembered(*c_.Ini, kSection);
    }
    ProfileID = grpPPProfile->ChosenProfileID();
    accept();
}

}  // namespace cvp
