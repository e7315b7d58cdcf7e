#include "core/ui/VirtualKeys.h"

#include <QStringList>
#include <array>

namespace cvp {

namespace {

struct KeyName {
    int vk;
    Qt::Key key;
    bool keypad;
    const char* name;
};

// Every key with a code, in the direction code -> key; the first entry of a
// code is its key and name.
const std::vector<KeyName>& Table() {
    static const std::vector<KeyName> table = [] {
        std::vector<KeyName> t;
        static std::array<char[4], 128> names{};
        for (int c = 0; c < 26; ++c) {
            names[static_cast<std::size_t>(c)][0] = static_cast<char>('A' + c);
            t.push_back({0x41 + c, static_cast<Qt::Key>(Qt::Key_A + c), false, names[static_cast<std::size_t>(c)]});
        }
        for (int c = 0; c < 10; ++c) {
            names[static_cast<std::size_t>(26 + c)][0] = static_cast<char>('0' + c);
            t.push_back({0x30 + c, static_cast<Qt::Key>(Qt::Key_0 + c), false, names[static_cast<std::size_t>(26 + c)]});
        }
        static const char* const kF[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                         "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                         "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
        for (int c = 0; c < 24; ++c)
            t.push_back({0x70 + c, static_cast<Qt::Key>(Qt::Key_F1 + c), false, kF[c]});
        static const char* const kNum[] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                                           "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};
        for (int c = 0; c < 10; ++c)
            t.push_back({0x60 + c, static_cast<Qt::Key>(Qt::Key_0 + c), true, kNum[c]});
        const KeyName rest[] = {
            {0x6A, Qt::Key_Asterisk, true, "Num *"}, {0x6B, Qt::Key_Plus, true, "Num +"},
            {0x6D, Qt::Key_Minus, true, "Num -"},    {0x6E, Qt::Key_Period, true, "Num Del"},
            {0x6F, Qt::Key_Slash, true, "Num /"},    {0x25, Qt::Key_Left, false, "Left"},
            {0x26, Qt::Key_Up, false, "Up"},         {0x27, Qt::Key_Right, false, "Right"},
            {0x28, Qt::Key_Down, false, "Down"},     {0x21, Qt::Key_PageUp, false, "PgUp"},
            {0x22, Qt::Key_PageDown, false, "PgDn"}, {0x23, Qt::Key_End, false, "End"},
            {0x24, Qt::Key_Home, false, "Home"},     {0x2D, Qt::Key_Insert, false, "Ins"},
            {0x2E, Qt::Key_Delete, false, "Del"},    {0x20, Qt::Key_Space, false, "Space"},
            {0x0D, Qt::Key_Return, false, "Enter"},  {0x1B, Qt::Key_Escape, false, "Esc"},
            {0x08, Qt::Key_Backspace, false, "BkSp"}, {0x09, Qt::Key_Tab, false, "Tab"},
            // US punctuation, then the same keys' shifted characters.
            {0xBA, Qt::Key_Semicolon, false, ";"},   {0xBB, Qt::Key_Equal, false, "="},
            {0xBC, Qt::Key_Comma, false, ","},       {0xBD, Qt::Key_Minus, false, "-"},
            {0xBE, Qt::Key_Period, false, "."},      {0xBF, Qt::Key_Slash, false, "/"},
            {0xC0, Qt::Key_QuoteLeft, false, "`"},   {0xDB, Qt::Key_BracketLeft, false, "["},
            {0xDC, Qt::Key_Backslash, false, "\\"},  {0xDD, Qt::Key_BracketRight, false, "]"},
            {0xDE, Qt::Key_Apostrophe, false, "'"},
            {0xBA, Qt::Key_Colon, false, ";"},       {0xBB, Qt::Key_Plus, false, "="},
            {0xBC, Qt::Key_Less, false, ","},        {0xBD, Qt::Key_Underscore, false, "-"},
            {0xBE, Qt::Key_Greater, false, "."},     {0xBF, Qt::Key_Question, false, "/"},
            {0xC0, Qt::Key_AsciiTilde, false, "`"},  {0xDB, Qt::Key_BraceLeft, false, "["},
            {0xDC, Qt::Key_Bar, false, "\\"},        {0xDD, Qt::Key_BraceRight, false, "]"},
            {0xDE, Qt::Key_QuoteDbl, false, "'"},
            {0x31, Qt::Key_Exclam, false, "1"},      {0x32, Qt::Key_At, false, "2"},
            {0x33, Qt::Key_NumberSign, false, "3"},  {0x34, Qt::Key_Dollar, false, "4"},
            {0x35, Qt::Key_Percent, false, "5"},     {0x36, Qt::Key_AsciiCircum, false, "6"},
            {0x37, Qt::Key_Ampersand, false, "7"},   {0x38, Qt::Key_Asterisk, false, "8"},
            {0x39, Qt::Key_ParenLeft, false, "9"},   {0x30, Qt::Key_ParenRight, false, "0"},
            {0x0D, Qt::Key_Enter, true, "Enter"},
        };
        t.insert(t.end(), std::begin(rest), std::end(rest));
        return t;
    }();
    return table;
}

const KeyName* ByCode(int vk) {
    for (const KeyName& k : Table())
        if (k.vk == vk)
            return &k;
    return nullptr;
}

}  // namespace

int ShortcutToVK(QKeyCombination combination) {
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    const bool keypad = mods.testFlag(Qt::KeypadModifier);
    const Qt::Key key = combination.key();
    const KeyName* found = nullptr;
    for (const KeyName& k : Table())
        if (k.key == key && k.keypad == keypad) {
            found = &k;
            break;
        }
    // A keypad flag on a key the keypad does not tell apart (arrows).
    if (!found && keypad)
        for (const KeyName& k : Table())
            if (k.key == key && !k.keypad) {
                found = &k;
                break;
            }
    if (!found)
        return 0;
    int code = found->vk;
    if (mods.testFlag(Qt::ShiftModifier))
        code += kVKShift;
    if (mods.testFlag(Qt::ControlModifier))
        code += kVKCtrl;
    if (mods.testFlag(Qt::AltModifier))
        code += kVKAlt;
    return code;
}

QKeyCombination VKToShortcut(int code) {
    const KeyName* k = code > 0 ? ByCode(code & 0x1FFF) : nullptr;
    if (!k || code >= 65536)
        return QKeyCombination(Qt::Key_unknown);
    Qt::KeyboardModifiers mods;
    if (code & kVKShift)
        mods |= Qt::ShiftModifier;
    if (code & kVKCtrl)
        mods |= Qt::ControlModifier;
    if (code & kVKAlt)
        mods |= Qt::AltModifier;
    if (k->keypad)
        mods |= Qt::KeypadModifier;
    return QKeyCombination(mods, k->key);
}

QString VKShortcutText(int code) {
    const KeyName* k = code > 0 && code < 65536 ? ByCode(code & 0x1FFF) : nullptr;
    if (!k)
        return {};
    QString s;
    if (code & kVKShift)
        s += QStringLiteral("Shift+");
    if (code & kVKCtrl)
        s += QStringLiteral("Ctrl+");
    if (code & kVKAlt)
        s += QStringLiteral("Alt+");
    return s + QString::fromLatin1(k->name);
}

int VKFromShortcutText(const QString& text) {
    QString rest = text.trimmed();
    int mods = 0;
    for (bool more = true; more;) {
        more = false;
        for (const auto& [prefix, bit] : {std::pair{QStringLiteral("Shift+"), kVKShift},
                                           std::pair{QStringLiteral("Ctrl+"), kVKCtrl},
                                           std::pair{QStringLiteral("Alt+"), kVKAlt}})
            if (rest.size() > prefix.size() && rest.startsWith(prefix, Qt::CaseInsensitive)) {
                rest = rest.mid(prefix.size());
                mods |= bit;
                more = true;
            }
    }
    for (const KeyName& k : Table())
        if (rest.compare(QString::fromLatin1(k.name), Qt::CaseInsensitive) == 0)
            return k.vk + mods;
    return 0;
}

}  // namespace cvp
