/*
 * Builds the button strip of a list editor and runs its one-time load. The caller must add the
 * returned strip to a layout, while the buttons already belong to the dialog.
 */
#include "filters/ui/ListEditorButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

#include "core/ui/SelectionFillDelegate.h"
#include "settings/Settings.h"

namespace cvp {

QBoxLayout* EditorButtons(QDialog* dialog, Qt::Orientation orientation, const std::vector<EditorButton>& commands,
                          const std::vector<EditorButton>& closing) {
    auto* strip = new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    const auto add = [&](const EditorButton& e) {
        auto* b = new QPushButton(QDialog::tr(e.caption), dialog);
        b->setObjectName(QString::fromLatin1(e.name));
        strip->addWidget(b);
        *e.slot = b;
        // The handler is copied into the connection because the vectors may be gone by the time of
        // a click.
        if (e.click)
            QObject::connect(b, &QPushButton::clicked, dialog, [click = e.click] { click(); });
        else
            QObject::connect(b, &QPushButton::clicked, dialog, &QDialog::reject);
    };
    for (const EditorButton& e : commands)
        add(e);
    strip->addStretch(1);
    for (const EditorButton& e : closing)
        add(e);
    return strip;
}

void ShowEditorOnce(bool& shown, QAbstractItemView* list, const std::function<void()>& load) {
    if (shown)
        return;
    // Set before load(), so a show event raised while loading does not load again.
    shown = true;
    ApplyListHighlightStyle(list, CurrentSettings()->ListHighlightStyle);
    load();
}

}  // namespace cvp
