// The one reset of process-wide state: every singleton with a test hook is registered, in the
// order the hooks must run, and one call clears them all.

#include "Launcher/Scripts/LoadText.h"
#include "platform/base/ProcessState.h"
#include "platform/codeloader/CodeLoader.h"
#include "platform/codeloader/MetadataImage.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/PrefsStore.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

class ProcessStateTest : public testing_support::EngineFixture {};

TEST_F(ProcessStateTest, EverySingletonIsResetInTheDefinedOrder) {
    // Modules shut down first (their shutdown may still log or record); the system's own
    // singletons last.
    std::vector<std::string> expected = {
        "framework::ModuleRegistry",
        "tasks::Scheduler",
        "engine::Scene",
        "engine::Templates",
        "codeloader::CodeLoader",
        "engine::Transcript",
        "engine::Time",
        "engine::AppEnvironment",
        "engine::EngineLog",
        "framework::AppLog",
        "framework::PrefsStore",
        "framework::LaunchSettings",
        "LauncherMgr",
        "GlobalConfig",
        "LoadText",
    };
    EXPECT_EQ(base::ProcessState::RegisteredNames(), expected);
}

TEST_F(ProcessStateTest, OneCallResetsTheTextTableAndTheLoadedCode) {
    auto original = LoadText::Instance().Label_Load_Progress;
    LoadText::Instance().Label_Load_Progress = "changed";
    auto& loader = codeloader::CodeLoader::Instance();
    std::vector<uint8_t> payload = {1, 2, 3};
    auto image = codeloader::MetadataImage::Build("Meta", payload);
    ASSERT_EQ(loader.LoadMetadataForAOTAssembly(image, codeloader::MetadataMode::SuperSet),
              codeloader::MetadataResult::OK);
    ASSERT_TRUE(framework::PrefsStore::SetString("k", "v").IsOk());

    base::ProcessState::ResetAllForTests();

    EXPECT_EQ(LoadText::Instance().Label_Load_Progress, original);
    EXPECT_TRUE(loader.RegisteredMetadata().empty());
    EXPECT_FALSE(framework::PrefsStore::HasKey("k"));  // nothing was saved: a fresh load sees no key
}

}  // namespace
