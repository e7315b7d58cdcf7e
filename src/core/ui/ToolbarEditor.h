#pragma once
#include <QDialog>
#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QSpinBox;
class QToolBar;
class QTreeWidget;

namespace cvp {

// `TFrmToolbarEditor` "Toolbar Editor": which items of a toolbar stay
// visible, whether captions show under the images and the minimum width of
// the buttons. OK changes the toolbar; Cancel leaves it as it was.
class TFrmToolbarEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFrmToolbarEditor(QToolBar* toolbar, QWidget* parent = nullptr);

    QCheckBox* chkShowCaptions = nullptr;
    QSpinBox* edtMinWidth = nullptr;
    QTreeWidget* tvToolbuttons = nullptr;

    // One row per item: separators "--", buttons by caption, submenus as
    // "Caption »", hosted check boxes as "Text (Checkbox)", other hosted
    // controls without caption.
    void ReadToolbar();
    static QString StripAccelChar(QString text);
    void btnOKClick();
    // The lists' selection fill for the rows (0 flat, 1 glass, 2 gradient).
    void SetHighlightStyle(int style);

private:
    enum class Kind { Separator, Button, Submenu, CheckBox, Other };
    struct Row {
        QAction* action;
        Kind kind;
    };
    QToolBar* toolbar_;
    std::vector<Row> rows_;
};
using FrmToolbarEditor = TFrmToolbarEditor;

// The "Customize" commands' convention: the editor over the toolbar with
// "Show Captions" as the toolbar shows them; the chosen minimum width after
// OK, nothing after Cancel.
std::optional<int> EditToolbar(QToolBar* toolbar, bool showCaptions, QWidget* parent, int highlightStyle = 0);
// EditToolbar, then the width kept in the toolbar's "Tag" and the layout
// stored in the cvp.ini file given. False on Cancel.
bool CustomizeToolbar(QToolBar* toolbar, const std::filesystem::path& cvpIni, QWidget* parent,
                      int highlightStyle = 0);
// The saved layout of a toolbar applied when its window is made; a missing
// or unreadable file leaves the toolbar as built.
void ApplySavedToolbarLayout(QToolBar* toolbar, const std::filesystem::path& cvpIni);

}  // namespace cvp
