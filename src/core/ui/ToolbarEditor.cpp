#include "core/ui/ToolbarEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "core/base/GuiCommand.h"
#include "core/base/IniFile.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/Drawing.h"
#include "core/ui/SelectionFillDelegate.h"
#include "core/ui/ToolbarLayout.h"

namespace cvp {

namespace {
QCheckBox* HostedCheckBox(QToolBar* toolbar, QAction* a) {
    if (auto* wa = qobject_cast<QWidgetAction*>(a))
        if (auto* cb = qobject_cast<QCheckBox*>(wa->defaultWidget())) return cb;
    return qobject_cast<QCheckBox*>(toolbar->widgetForAction(a));
}
}  // namespace

TFrmToolbarEditor::TFrmToolbarEditor(QToolBar* toolbar, QWidget* parent) : QDialog(parent), toolbar_(toolbar) {
    setObjectName(QStringLiteral("FrmToolbarEditor"));
    setWindowTitle(tr("Toolbar Editor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(378, 420);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    chkShowCaptions = new QCheckBox(tr("Show Captions"), this);
    chkShowCaptions->setObjectName(QStringLiteral("chkShowCaptions"));
    edtMinWidth = new QSpinBox(this);
    edtMinWidth->setObjectName(QStringLiteral("edtMinWidth"));
    edtMinWidth->setRange(0, 999);
    edtMinWidth->setValue(20);
    top->addWidget(chkShowCaptions);
    top->addStretch();
    top->addWidget(new QLabel(tr("Minimum button width:"), this));
    top->addWidget(edtMinWidth);
    lay->addLayout(top);
    tvToolbuttons = new QTreeWidget(this);
    tvToolbuttons->setObjectName(QStringLiteral("tvToolbuttons"));
    tvToolbuttons->setHeaderHidden(true);
    tvToolbuttons->setRootIsDecorated(false);
    tvToolbuttons->setItemsExpandable(false);
    tvToolbuttons->setUniformRowHeights(true);
    tvToolbuttons->setIconSize(QSize(16, 16));
    lay->addWidget(tvToolbuttons, 1);
    QPushButton *ok = nullptr, *cancel = nullptr;
    lay->addLayout(OkCancelRow(this, this, ok, cancel));
    connect(ok, &QPushButton::clicked, this, [this] { btnOKClick(); });
    ReadToolbar();
    edtMinWidth->setValue(toolbar_->property("Tag").toInt());
}

void TFrmToolbarEditor::SetHighlightStyle(int style) {
    ApplyListHighlightStyle(tvToolbuttons, style);
}

QString TFrmToolbarEditor::StripAccelChar(QString text) { return text.remove(QLatin1Char('&')); }

void TFrmToolbarEditor::ReadToolbar() {
    tvToolbuttons->clear();
    rows_.clear();
    for (QAction* a : toolbar_->actions()) {
        Row row{a, Kind::Button};
        QString caption;
        if (a->isSeparator()) {
            row.kind = Kind::Separator;
            caption = QStringLiteral("--");
        } else if (QCheckBox* cb = HostedCheckBox(toolbar_, a)) {
            row.kind = Kind::CheckBox;
            caption = StripAccelChar(cb->text() + QStringLiteral(" (Checkbox)"));
        } else if (qobject_cast<QWidgetAction*>(a) ||
                   (toolbar_->widgetForAction(a) && !qobject_cast<QToolButton*>(toolbar_->widgetForAction(a)))) {
            row.kind = Kind::Other;
        } else if (a->menu()) {
            row.kind = Kind::Submenu;
            caption = StripAccelChar(a->text() + QStringLiteral(" \u00BB"));
        } else {
            caption = StripAccelChar(a->text());
        }
        auto* item = new QTreeWidgetItem(tvToolbuttons, QStringList{caption});
        item->setSizeHint(0, QSize(0, 17));
        if (row.kind != Kind::Other) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, a->isVisible() ? Qt::Checked : Qt::Unchecked);
            if (!a->icon().isNull()) item->setIcon(0, a->icon());
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
        rows_.push_back(row);
    }
}

void TFrmToolbarEditor::btnOKClick() {
    toolbar_->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        // A hosted control that is no check box keeps its state.
        if (r.kind == Kind::Other) continue;
        const QTreeWidgetItem* item = tvToolbuttons->topLevelItem(static_cast<int>(i));
        r.action->setVisible(item->checkState(0) == Qt::Checked);
    }
    const bool captions = chkShowCaptions->isChecked();
    toolbar_->setToolButtonStyle(captions ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    const int width = edtMinWidth->value();
    for (const Row& r : rows_) {
        if (r.kind != Kind::Button && r.kind != Kind::Submenu) continue;
        auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(r.action));
        if (!button) continue;
        int w = 0;
        if (captions)
            w = r.kind == Kind::Submenu ? width + (button->popupMode() == QToolButton::MenuButtonPopup ? 20 : 5) : width;
        SetButtonMinimumWidth(button, w);
    }
    toolbar_->setUpdatesEnabled(true);
    accept();
}

std::optional<int> EditToolbar(QToolBar* toolbar, bool showCaptions, QWidget* parent, int highlightStyle) {
    if (!toolbar) return std::nullopt;
    TFrmToolbarEditor editor(toolbar, parent);
    editor.SetHighlightStyle(highlightStyle);
    editor.chkShowCaptions->setChecked(showCaptions);
    if (editor.exec() != QDialog::Accepted) return std::nullopt;
    return editor.edtMinWidth->value();
}

bool CustomizeToolbar(QToolBar* toolbar, const std::filesystem::path& cvpIni, QWidget* parent, int highlightStyle) {
    const std::optional<int> width = EditToolbar(
        toolbar, toolbar && toolbar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon, parent, highlightStyle);
    if (!width) return false;
    toolbar->setProperty("Tag", *width);
    IniFile ini(cvpIni);
    SaveToolbarLayout(ini, toolbar, *width);
    return true;
}

void ApplySavedToolbarLayout(QToolBar* toolbar, const std::filesystem::path& cvpIni) {
    std::error_code ec;
    if (!toolbar || cvpIni.empty() || !std::filesystem::is_regular_file(cvpIni, ec)) return;
    // An unreadable file leaves the toolbar as built.
    RunGuiCommand(
        "ApplySavedToolbarLayout",
        [&] {
            IniFile ini(cvpIni);
            LoadToolbarLayout(ini, toolbar);
        },
        {}, QuietReport());
}

}  // namespace cvp
