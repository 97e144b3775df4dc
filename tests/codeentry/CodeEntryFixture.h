#pragma once
// The engine with a manual clock, the launcher windows, a fake resource service whose loads the
// test completes, a language table whose "base_toast_91" shows its argument's plain text, and a
// fresh code loader.

#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/codeloader/CodeLoader.h"
#include "platform/framework/FsmModule.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "tests/codeentry/FakeResourceService.h"
#include "tests/support/EngineFixture.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace codeentry_test {

inline std::vector<uint8_t> ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CodeEntryFixture : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        codeloader::CodeLoader::Instance().ResetForTests();
        LoadUiRootScene();
        LauncherMgr::Initialize();
        _fake = std::make_shared<FakeResourceService>();
        framework::ModuleRegistry::Install<packages::ResourceService>(_fake);
        // "{0}" shows a float's shortest exact text, so an unrounded share is visible.
        testing_support::WriteFile(_languages / "Japanese.json", R"({"base_toast_91": "{0}"})");
        framework::ModuleRegistry::Get<framework::Localizer>()->LoadFrom(_languages.Path());
    }
    void TearDown() override {
        EngineFixture::TearDown();
        codeloader::CodeLoader::Instance().ResetForTests();
    }

    // Builds the state machine; the entrance is entered in the frame this runs.
    void Start(const std::vector<std::string>& procedures) {
        framework::ModuleRegistry::Get<framework::FsmModule>()->StartProcedures(procedures, procedures.front());
        RunFrame();
    }
    framework::ProcedureFsm* Fsm() const { return framework::ModuleRegistry::Get<framework::FsmModule>()->Procedures(); }
    std::string Current() const { return Fsm() && Fsm()->IsRunning() ? Fsm()->CurrentProcedureName() : ""; }
    std::string Description() const {
        auto* window = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
        return window && window->_label_desc ? window->_label_desc->Text() : "<no window>";
    }

    testing_support::TempDir _languages;
    std::shared_ptr<FakeResourceService> _fake;
};

}  // namespace codeentry_test
