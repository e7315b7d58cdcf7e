// The whole-number box of the filter and rule editors, offscreen.
#include <gtest/gtest.h>

#include <QTest>

#include "core/ui/WholeNumberEdit.h"

namespace cvp {
namespace {

TEST(WholeNumberEdit, TypedDigitsTheStoredTextAndTheValuesItTakes) {
    WholeNumberEdit e;
    EXPECT_EQ(e.text(), QStringLiteral("0"));
    EXPECT_TRUE(e.alignment() & Qt::AlignRight);
    // Only a sign and up to 19 digits get typed in.
    e.clear();
    QTest::keyClicks(&e, QStringLiteral("-12a3.5"));
    EXPECT_EQ(e.text(), QStringLiteral("-1235"));
    EXPECT_EQ(e.Value(), -1235);

    struct Stored {
        const char* text;
        const char* stored;
        long long value;
    };
    const Stored stored[] = {
        {"", "0", 0},
        {"-", "0", 0},
        {"3000000000", "3000000000", 3000000000LL},
        {"99999999999999999999", "99999999999999999999", 0},  // past 64 bits: kept for the check to refuse
    };
    for (const Stored& s : stored) {
        e.setText(QString::fromLatin1(s.text));
        EXPECT_EQ(e.StoredText(), s.stored) << s.text;
        EXPECT_EQ(e.Value(), s.value) << s.text;
    }

    e.SetValue(5);
    for (const char* refused : {"$12", "0x1A", "twelve"}) {
        EXPECT_FALSE(e.SetValueText(QString::fromLatin1(refused))) << refused;
        EXPECT_EQ(e.text(), QStringLiteral("5"));
    }
    EXPECT_TRUE(e.SetValueText(QStringLiteral(" -42 ")));
    EXPECT_EQ(e.text(), QStringLiteral("-42"));
}

}  // namespace
}  // namespace cvp
