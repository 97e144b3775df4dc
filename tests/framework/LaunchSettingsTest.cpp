// Launch settings from JSON and from overrides.

#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "tests/support/EngineFixture.h"

using namespace framework;

// Feeds the shared LaunchSettings instance bad and good input through JSON and through named
// overrides, then reads the fields back. Each step starts from what the one before it left behind,
// so the order of the lines matters.
class LaunchSettingsTest : public testing_support::EngineFixture {};

TEST_F(LaunchSettingsTest, SettingsRefuseBadInputAndKeepTheirValues) {
    auto& s = LaunchSettings::Instance();
    EXPECT_FALSE(s.LoadFromJson("[1]", "x.json").IsOk());
    EXPECT_NE(s.LoadFromJson(R"({"PlayMode": "two"})", "x.json").Text().find("PlayMode"), std::string::npos);
    EXPECT_NE(s.LoadFromJson(R"({"Nope": 1})", "x.json").Text().find("Nope"), std::string::npos);
    // Still the value from before the three refused loads, and different from the 2 set next, so
    // the override is seen to take effect.
    EXPECT_EQ(s.PlayMode, 1);
    EXPECT_TRUE(s.Override("PlayMode", "2").IsOk());
    EXPECT_EQ(s.PlayMode, 2);
    // Digits followed by another character are refused as a whole, not read as 2.
    EXPECT_FALSE(s.Override("PlayMode", "2x").IsOk());
    EXPECT_FALSE(s.Override("Unknown", "1").IsOk());
    EXPECT_TRUE(s.Override("DownloadableAssemblies", "a.dll,b.dll").IsOk());
    EXPECT_EQ(s.DownloadableAssemblies, (std::vector<std::string>{"a.dll", "b.dll"}));
    AppLogCapture log;
    EXPECT_FALSE(s.SetLoginServerUrl("").IsOk());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "SetLoginServerUrl Error! url is null or empty."));
    EXPECT_FALSE(s.LoginServerUrl().has_value());
}
