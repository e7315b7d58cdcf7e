// "Set as Default" stores the limit where the settings loader reads it back.
#include <gtest/gtest.h>

#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"
#include "settings/SettingsLoader.h"
#include "shell/BandwidthLimiter.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::SchemaDbTest;

class BandwidthDefaultTest : public SchemaDbTest {};

TEST_P(BandwidthDefaultTest, SavedDefaultIsLoadedBackWithOrWithoutTheRow) {
    Exec("delete from settings where SettingName='MaxKBitsPerSecond'");
    DbSettingsStore store(*conn);
    // No row yet: the write inserts it.
    ASSERT_TRUE(SaveDefaultLimit(store, 1000));
    EXPECT_EQ(One("select SettingValue from settings where SettingName='MaxKBitsPerSecond'"), "1000");
    ASSERT_TRUE(SaveDefaultLimit(store, 512));
    EXPECT_EQ(Count("settings", "SettingName='MaxKBitsPerSecond'"), 1);
    const SettingsLoadResult loaded = LoadSettings(store, LoadOptions{});
    EXPECT_EQ(InitialBandwidthLimit(*loaded.Values), 512);
}

INSTANTIATE_TEST_SUITE_P(Engines, BandwidthDefaultTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
