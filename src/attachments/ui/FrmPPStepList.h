#pragma once
#include <QDialog>
#include <vector>

#include "attachments/PostProcessing.h"
#include "core/db/Connection.h"

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace cvp {

// "Post Processing Step Library": the steps that profiles chain. Every
// command stores at once; "&Close" is the only way out.
class FrmPPStepList : public QDialog {
    Q_OBJECT
public:
    explicit FrmPPStepList(Connection& gui, QWidget* parent = nullptr);

    void LoadSteps();
    void UpdateButtons();
    void mnuPPStepListAddClick();
    void mnuPPStepListAddPar2Click();
    void mnuPPStepListAddUnRarClick();
    void mnuPPStepListEditClick();
    void mnuPPStepListDeleteClick();

    QTreeWidget* tvPPSteps = nullptr;
    QMenu* mnuPPStepList = nullptr;
    QAction* mnuEdit = nullptr;
    QAction* mnuDelete = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClose = nullptr;

private:
    // The selected row's step, or null.
    const PPStep* Selected() const;

    Connection& gui_;
    std::vector<PPStep> steps_;
};

}  // namespace cvp
