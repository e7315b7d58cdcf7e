#pragma once
// The button strip of the filters' list editors (message filters, kill
// filters, score colours, score menus).
#include <QtCore/qnamespace.h>
#include <functional>
#include <vector>

class QAbstractItemView;
class QBoxLayout;
class QDialog;
class QPushButton;

namespace cvp {

struct EditorButton {
    QPushButton** slot;  // where the dialog keeps it
    const char* name;
    const char* caption;
    std::function<void()> click;  // empty: the button rejects the dialog
};

// The commands (New or Add, Edit, Delete), a stretch, then the buttons that
// close the editor, made in that order as children of `dialog` and wired to
// their handlers; a column or a row as `orientation` says.
QBoxLayout* EditorButtons(QDialog* dialog, Qt::Orientation orientation, const std::vector<EditorButton>& commands,
                          const std::vector<EditorButton>& closing);

// The first show of an editor: the list takes the highlight style in force
// now, then `load` fills it. Later shows (the window coming back) do nothing.
void ShowEditorOnce(bool& shown, QAbstractItemView* list, const std::function<void()>& load);

}  // namespace cvp
