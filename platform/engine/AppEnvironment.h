#pragma once
// Facts and actions of the application: platform name, application version, the device's
// unique identifier, quitting, and opening a URL.

#include "platform/base/Status.h"
#include "platform/engine/Frontend.h"

#include <string>

namespace engine {

class AppEnvironment {
public:
    static const std::string& PlatformName();  // "android" unless the app sets another
    static const std::string& ApplicationVersion();
    // A random identifier made on the first start and kept in the persistent folder, so it
    // stays the same across starts on one machine.
    static const std::string& DeviceUniqueIdentifier();

    // Asks the application to quit at the end of the current frame.
    static void Quit();
    static bool QuitRequested();

    // Hands an http or https URL to the frontend. Any other URL (other schemes, control
    // characters, empty) is logged and not opened, and the call fails.
    [[nodiscard]] static base::Status OpenURL(const std::string& url);

    // App side.
    static void SetPlatformName(std::string name);
    static void SetApplicationVersion(std::string version);
    static void SetFrontend(Frontend* frontend);
    static void ResetForTests();
};

}  // namespace engine
