#pragma once
#include <QKeyCombination>
#include <QString>

namespace cvp {

// Keyboard shortcuts as stored numbers: the Windows virtual-key code of the
// key plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt, so that a
// settings file written elsewhere keeps its keys. Letters, digits, F1-F24,
// the numeric keypad, arrows, the navigation keys and US punctuation have
// codes; any other key has none.
inline constexpr int kVKShift = 8192;
inline constexpr int kVKCtrl = 16384;
inline constexpr int kVKAlt = 32768;

// The stored number of a combination; 0 for none or a key without a code.
int ShortcutToVK(QKeyCombination key);
// The combination of a stored number; Qt::Key_unknown for 0 or an unknown
// code.
QKeyCombination VKToShortcut(int code);
// The shortcut as text: "Shift+", "Ctrl+", "Alt+" prefixes and the key's
// name ("Ctrl+Alt+S", "F5", "Num 3"); empty for none.
QString VKShortcutText(int code);
// The number of such a text; 0 for empty or unknown text.
int VKFromShortcutText(const QString& text);

}  // namespace cvp
