/*
 * Holds the table of settings to its own rules: unique names, a member of the right type for each
 * kind, and defaults that survive conversion to a member and back to text. One test walks the
 * table once, gathers the secret rows and the insert-on-write rows, and compares both sets at the
 * end, so a new row of either sort must be entered here as well. The other checks rows whose name
 * differs from that of the member they fill.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/SettingsCatalogue.h"

using namespace cvp;

namespace {

// The member type each kind fills.
std::size_t FieldIndexOf(SettingKind kind) {
    // The numbers are the positions of the member pointer types in the Field variant, so
    // reordering the variant's alternatives breaks this mapping.
    switch (kind) {
    case SettingKind::Flag:
    case SettingKind::NoTestFlag: return 0;
    case SettingKind::Integer:
    case SettingKind::IntegerFallback:
    case SettingKind::TimeoutMs: return 1;
    case SettingKind::HighlightStyle: return 2;
    case SettingKind::Color: return 3;
    case SettingKind::ByteCount: return 4;
    case SettingKind::Text:
    case SettingKind::TrimmedText: return 5;
    }
    // A kind without a case above ends here and fails the index comparison.
    return 99;
}

TEST(SettingsCatalogue, EveryRowIsWellFormed) {
    const auto catalogue = SettingsCatalogue();
    EXPECT_EQ(catalogue.size(), 188u);
    std::set<std::string_view> names;
    std::set<std::string> secrets, insertOnWrite;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const SettingDef& def = catalogue[i];
        SCOPED_TRACE(std::string(def.Name));
        EXPECT_LE(def.Name.size(), 20u);
        EXPECT_TRUE(names.insert(def.Name).second) << "duplicate name";
        // Comparing addresses demands the table's own entry, not an equal copy.
        EXPECT_EQ(FindSetting(def.Name), &def);
        EXPECT_EQ(def.Field.index(), FieldIndexOf(def.Kind));
        // Two rows filling one member would overwrite each other on loading.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(catalogue[j].Field, def.Field) << catalogue[j].Name;
        if (def.Rule == DefaultRule::Null) {
            EXPECT_TRUE(def.Kind == SettingKind::Text || def.Kind == SettingKind::TrimmedText);
        }
        // Every default converts by its own kind, for every look.
        for (const LookEnvironment look : {LookEnvironment{}, LookEnvironment{false, false, false, false},
                                           LookEnvironment{true, true, false, false}}) {
            Settings s = DefaultSettings(look);
            const auto text = DefaultText(def, s, look);
            // A default without text goes in as an empty string, which has to convert too.
            EXPECT_TRUE(ConvertText(def, text.value_or(""), s));
            if (text) {
                EXPECT_EQ(ValueText(def, s), *text);
            }
        }
        if (def.IsSecret()) secrets.insert(std::string(def.Name));
        if (def.InsertsOnWrite()) insertOnWrite.insert(std::string(def.Name));
    }
    EXPECT_EQ(secrets, (std::set<std::string>{"ProxyLogin", "ProxyPassword", "TrayPassword"}));
    EXPECT_EQ(insertOnWrite, (std::set<std::string>{"MaxKBitsPerSecond", "PPOptimize"}));
    EXPECT_EQ(FindSetting("DBVersion"), nullptr);
    // The lower-case form of DisplayRateAsKBS finds nothing: the lookup minds letter case.
    EXPECT_EQ(FindSetting("displayrateaskbs"), nullptr);
}

TEST(SettingsCatalogue, MembersNamedOtherwiseThanTheirRows) {
    Settings s;
    ConvertText(*FindSetting("GridLineColor"), "clRed", s);
    ConvertText(*FindSetting("StripeColor"), "clBlue", s);
    ConvertText(*FindSetting("SizeColorEnabled"), "Yes", s);
    EXPECT_EQ(s.CustomGridLineColor, clRed);
    EXPECT_EQ(s.CustomStripeColor, clBlue);
    EXPECT_TRUE(s.SizeColorsEnabled);
}

}  // namespace
