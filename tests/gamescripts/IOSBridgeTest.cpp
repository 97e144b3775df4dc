// The platform bridge on this platform: every operation takes any values and does nothing, and
// the tracking authorisation counts as complete.

#include "GameScripts/PlatformBridge/IOSBridge.h"

#include <gtest/gtest.h>

// Calls the bridge operations in two rounds, first with absent arguments and then with present
// ones, and passes if nothing throws or crashes. Only the authorisation state is asserted, once
// before any other call and again at the end of each round.
TEST(IOSBridgeTest, EveryOperationTakesAbsentAndPresentValuesAndTrackingIsAlwaysAuthorised) {
    EXPECT_TRUE(IOSBridge::IsAttAuthCompleted());
    // Mixes an integer, a text and an empty Object, so that a bridge expecting one kind of value
    // would show up.
    const IOSBridge::ValueMap params =
        std::map<std::string, codeloader::Object>{{"level", codeloader::Object(int64_t{3})},
                                                  {"name", codeloader::Object("hero")},
                                                  {"none", codeloader::Object()}};
    // Holds both a missing entry and an empty text, which are different values in an optional.
    const IOSBridge::TextList ids = std::vector<IOSBridge::Text>{"gem.small", std::nullopt, ""};
    for (bool absent : {true, false}) {
        const IOSBridge::Text text = absent ? IOSBridge::Text() : IOSBridge::Text("x");
        IOSBridge::SdkLogin();
        IOSBridge::SetRoleInfo(text, text, -1, text, text, absent);
        IOSBridge::SwitchAccount();
        IOSBridge::RemoveAccount();
        IOSBridge::ShowUserCenter();
        // This and the INT32_MAX below are the ends of the int32 range, standing for any number a
        // caller may pass.
        IOSBridge::ShowAgreement(INT32_MIN);
        IOSBridge::ShowVideoAd(text, text, text);
        IOSBridge::ShowOpenAd(text, text);
        IOSBridge::ReportEvent(text, absent ? IOSBridge::ValueMap() : params, INT32_MAX);
        IOSBridge::UpdateUserAttributes(absent ? IOSBridge::ValueMap() : params, !absent);
        IOSBridge::Purchase(text, text);
        IOSBridge::RequestSdkProductInfos(absent ? IOSBridge::TextList() : ids);
        IOSBridge::SetSdkLanguage(text);
        IOSBridge::Share(text, text, text);
        IOSBridge::RequestAttAuth();
        EXPECT_TRUE(IOSBridge::IsAttAuthCompleted());
    }
    IOSBridge bridge;  // the public constructor does nothing
    (void)bridge;
}
