// Hot keys as stored numbers (virtual-key code + 8192 Shift, 16384 Ctrl,
// 32768 Alt): combinations to numbers and texts, and back.
#include "core/ui/VirtualKeys.h"

#include <gtest/gtest.h>

namespace cvp {
namespace {

// Each row is checked from key to number and from number to text, and back from text where there
// is a number. Ctrl+Alt+S is 16384 + 32768 + 83 = 49235. The texts name Shift before Ctrl before
// Alt, and KeypadModifier alone separates Num 3 (0x63) from 3 (0x33).
TEST(VirtualKeysTest, CombinationsBecomeTheirNumbersAndTexts) {
    struct Case {
        QKeyCombination key;
        int code;
        const char* text;
    } cases[] = {
        {Qt::CTRL | Qt::ALT | Qt::Key_S, kVKCtrl + kVKAlt + 0x53, "Ctrl+Alt+S"},
        {QKeyCombination(Qt::Key_F5), 0x74, "F5"},
        {Qt::SHIFT | Qt::Key_F24, kVKShift + 0x87, "Shift+F24"},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_3), 0x63, "Num 3"},
        {QKeyCombination(Qt::Key_3), 0x33, "3"},
        {Qt::CTRL | Qt::Key_Semicolon, kVKCtrl + 0xBA, "Ctrl+;"},
        // A shifted character is its key with Shift.
        {Qt::SHIFT | Qt::Key_Colon, kVKShift + 0xBA, "Shift+;"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Exclam, kVKShift + kVKCtrl + 0x31, "Shift+Ctrl+1"},
        {QKeyCombination(Qt::Key_PageUp), 0x21, "PgUp"},
        {Qt::ALT | Qt::Key_Down, kVKAlt + 0x28, "Alt+Down"},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus), 0x6B, "Num +"},
        {QKeyCombination(Qt::Key_Plus), 0xBB, "="},
        // No code: stored as 0.
        {QKeyCombination(Qt::Key_MediaPlay), 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortcutToVK(c.key), c.code) << c.text;
        EXPECT_EQ(VKShortcutText(c.code), QString::fromLatin1(c.text)) << c.text;
        // Code 0 has just the empty text; the next test reads that one back.
        if (c.code) {
            EXPECT_EQ(VKFromShortcutText(QString::fromLatin1(c.text)), c.code) << c.text;
        }
    }
}

TEST(VirtualKeysTest, EveryCodeComesBackUnchanged) {
    for (int vk = 1; vk < 256; ++vk)
        for (int mods : {0, kVKShift, kVKCtrl, kVKAlt, kVKShift + kVKCtrl + kVKAlt}) {
            // The sum works as a combination of flags because vk stays below 256 and the lowest
            // modifier is 8192, so no bits overlap.
            const QKeyCombination k = VKToShortcut(vk + mods);
            // Codes without a Qt key are allowed, but their text must then be empty, modifiers
            // included, so that no bare "Ctrl+" appears.
            if (k.key() == Qt::Key_unknown) {
                EXPECT_EQ(VKShortcutText(vk + mods), "") << vk;
                continue;
            }
            EXPECT_EQ(ShortcutToVK(k), vk + mods) << vk;
            EXPECT_EQ(VKFromShortcutText(VKShortcutText(vk + mods)), vk + mods) << vk;
        }
    EXPECT_EQ(VKToShortcut(0).key(), Qt::Key_unknown);
    EXPECT_EQ(VKToShortcut(-5).key(), Qt::Key_unknown);
    // The largest number a code can have is 255 + 8192 + 16384 + 32768 = 57599, so 70000 is out of
    // range.
    EXPECT_EQ(VKToShortcut(70000).key(), Qt::Key_unknown);
    EXPECT_EQ(VKFromShortcutText(""), 0);
    // An unknown key name voids the whole text; the Ctrl flag is not returned alone.
    EXPECT_EQ(VKFromShortcutText("Ctrl+Nothing"), 0);
}

}  // namespace
}  // namespace cvp
