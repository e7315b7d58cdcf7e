/*
 * Lets windows use an expression editor that another window registers as a single process-wide
 * callback. AddExpressionEditorMenus is independent of that callback: it runs whatever function
 * its caller passes.
 */
#include "services/ui/ExpressionEditPrompt.h"

#include <QLineEdit>
#include <QMenu>

#include <utility>

namespace cvp {

namespace {
ExpressionEditPrompt& Prompt() {
    static ExpressionEditPrompt prompt;
    return prompt;
}
}  // namespace

// An empty function unregisters the editor.
void SetExpressionEditPrompt(ExpressionEditPrompt prompt) { Prompt() = std::move(prompt); }

bool HasExpressionEditPrompt() { return static_cast<bool>(Prompt()); }

std::optional<QString> AskExpression(const QString& text, int maxLength, QWidget* parent) {
    // Calling an empty std::function would throw, so a missing editor answers like Cancel.
    if (!Prompt())
        return std::nullopt;
    return Prompt()(text, maxLength, parent);
}

void AddExpressionEditorMenus(std::initializer_list<std::pair<QLineEdit*, const char*>> boxes,
                              const std::function<void(QLineEdit*)>& open) {
    for (auto [box, name] : boxes) {
        // Replaces the line edit's standard menu; without this policy customContextMenuRequested
        // is not emitted.
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        // The box owns the menu, so both are destroyed together.
        auto* menu = new QMenu(box);
        QAction* a = menu->addAction(QMenu::tr("&Editor"));
        a->setObjectName(QString::fromLatin1(name));
        QObject::connect(a, &QAction::triggered, box, [open, box] { open(box); });
        QObject::connect(box, &QWidget::customContextMenuRequested, menu,
                         [menu, box](const QPoint& p) { menu->popup(box->mapToGlobal(p)); });
    }
}

}  // namespace cvp
