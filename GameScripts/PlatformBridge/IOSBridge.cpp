/*
 * Gives the bridge's operations out-of-line bodies that drop their arguments, so absent texts,
 * maps and lists are all accepted. Nothing is reported back from these bodies: a caller that waits
 * for the outcome of a login or a purchase gets none from here.
 */
#include "GameScripts/PlatformBridge/IOSBridge.h"

// On Android there is no native SDK behind these operations: each returns at once.

IOSBridge::IOSBridge() = default;

void IOSBridge::SdkLogin() {}

void IOSBridge::SetRoleInfo(const Text&, const Text&, int32_t, const Text&, const Text&, bool) {}

void IOSBridge::SwitchAccount() {}

void IOSBridge::RemoveAccount() {}

void IOSBridge::ShowUserCenter() {}

void IOSBridge::ShowAgreement(int32_t) {}

void IOSBridge::ShowVideoAd(const Text&, const Text&, const Text&) {}

void IOSBridge::ShowOpenAd(const Text&, const Text&) {}

void IOSBridge::ReportEvent(const Text&, const ValueMap&, int32_t) {}

void IOSBridge::UpdateUserAttributes(const ValueMap&, bool) {}

void IOSBridge::Purchase(const Text&, const Text&) {}

void IOSBridge::RequestSdkProductInfos(const TextList&) {}

void IOSBridge::SetSdkLanguage(const Text&) {}

void IOSBridge::Share(const Text&, const Text&, const Text&) {}

// True without a prior RequestAttAuth, so a caller that waits for completion is not held up.
bool IOSBridge::IsAttAuthCompleted() { return true; }

void IOSBridge::RequestAttAuth() {}
