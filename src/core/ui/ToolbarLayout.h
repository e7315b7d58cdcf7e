#pragma once
class QToolBar;
class QToolButton;

namespace cvp {

class IniFile;

// The choice of shown buttons, captions under the images and the minimum
// width of captioned buttons, kept in cvp.ini in the section
// <toolbar object name> + "Buttons"; items are keyed by their object names
// (a check box item by its check box's name).
void SaveToolbarLayout(IniFile& ini, QToolBar* toolbar, int minWidth);
// Afterwards the toolbar's property "Tag" holds the width in effect (0
// when captions are off).
void LoadToolbarLayout(IniFile& ini, QToolBar* toolbar);
// The minimum width of a captioned button is a minimum: the button stays at
// least as wide as its caption and picture need (0: just that).
void SetButtonMinimumWidth(QToolButton* button, int width);

}  // namespace cvp
