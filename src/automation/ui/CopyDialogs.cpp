/*
 * Two modal dialogs that find out where a rule's settings are to be copied from. The first asks
 * for the kind of source and answers through ItemIndex once it is accepted. The second is built
 * for one kind, fills its tree in the constructor and leaves the choice in FilterID. Both only
 * choose: nothing is copied or stored here, so the caller reads the result after Accepted and does
 * the import itself.
 */
#include "automation/ui/CopyDialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "automation/CopySources.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/Drawing.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
}  // namespace

TFrmAutoFilterCopy::TFrmAutoFilterCopy(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmAutoFilterCopy"));
    setWindowTitle(tr("Copy Rule"));
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox(tr(" Copy rule from... "), this);
    group->setObjectName(QStringLiteral("rgrpCopyFrom"));
    auto* g = new QVBoxLayout(group);
    rbRule = new QRadioButton(tr("Another automation  rule"), group);
    rbFilter = new QRadioButton(tr("An existing message filter"), group);
    rbRule->setChecked(true);
    g->addWidget(rbRule);
    g->addWidget(rbFilter);
    top->addWidget(group);
    top->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(sizeHint());
}

// The two radio buttons share one parent, so Qt keeps them exclusive, and rbRule starts ticked;
// testing it alone is enough.
int TFrmAutoFilterCopy::ItemIndex() const { return rbRule->isChecked() ? 0 : 1; }

TFrmFilterCopy::TFrmFilterCopy(Connection& gui, std::string mode, QWidget* parent)
    : QDialog(parent), Mode(std::move(mode)), gui_(gui) {
    setObjectName(QStringLiteral("FrmFilterCopy"));
    setWindowTitle(Mode == kCopyRules ? tr("Automation Rules") : tr("Message Filters"));
    auto* top = new QHBoxLayout(this);
    tvFilters = new QTreeWidget(this);
    tvFilters->setObjectName(QStringLiteral("tvFilters"));
    tvFilters->setHeaderHidden(true);
    tvFilters->setSelectionMode(QAbstractItemView::SingleSelection);
    tvFilters->setExpandsOnDoubleClick(false);
    SetVistaTreeGlyphs(tvFilters);  // the Vista look (VistaLook is always on here)
    top->addWidget(tvFilters, 1);
    auto* side = new QVBoxLayout;
    btnApply = new QPushButton(tr("&Select"), this);
    btnApply->setDefault(true);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    side->addWidget(btnApply);
    side->addWidget(btnCancel);
    side->addStretch(1);
    top->addLayout(side);
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(tvFilters, &QTreeWidget::itemDoubleClicked, this, [this] { btnApplyClick(); });
    resize(480, 360);
    LoadFilters();
}

void TFrmFilterCopy::LoadFilters() {
    tvFilters->clear();
    for (const CopySource& s : LoadCopySources(gui_, Mode)) {
        auto* top = new QTreeWidgetItem(tvFilters, {Q(s.Name)});
        // The ID sits on the top node alone; the criterion nodes below carry text and no data.
        top->setData(0, Qt::UserRole, static_cast<qlonglong>(s.FilterID));
        for (std::size_t i = 0; i < s.Rows.size(); ++i)
            new QTreeWidgetItem(top, {Q(CriterionLine(s.Rows[i], i == 0))});
    }
}

void TFrmFilterCopy::btnApplyClick() {
    QTreeWidgetItem* it = tvFilters->currentItem();
    if (!it)
        return;
    // A criterion line counts as its source: the tree is two levels deep, so the parent of a child
    // is the top node that holds the ID. With no current node the click does nothing and the
    // dialog stays open.
    QTreeWidgetItem* source = it->parent() ? it->parent() : it;
    FilterID = source->data(0, Qt::UserRole).toLongLong();
    accept();
}

}  // namespace cvp
