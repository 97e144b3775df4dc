#pragma once
// The engine with a manual clock, the launcher windows, a resource service over a fake asset side
// whose loads the test completes, a language table whose "base_toast_91" shows its argument's plain text, and a
// fresh code loader.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/codeloader/CodeLoader.h"
#include "platform/framework/FsmModule.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/packages/ResourceService.h"
#include "tests/procedures/FakeAssetLoader.h"
#include "tests/support/EngineFixture.h"

#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

namespace codeentry_test {

inline std::vector<uint8_t> ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The procedure before the one under test: changes to it at its first update, as the chain does,
// so the procedure under test is entered from another procedure's update.
class GateProcedure : public Procedure::ProcedureBase {
public:
    static inline const std::type_info* Target = nullptr;
    bool UseNativeDialog() const override { return false; }
    void OnUpdate(framework::ProcedureFsm& procedureOwner, float, float) override {
        procedureOwner.ChangeState(*Target);
    }
};

class CodeEntryFixture : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        codeloader::CodeLoader::Instance().ResetForTests();
        LoadUiRootScene();
        LauncherMgr::Initialize();
        // The progress window is up before these procedures, as in the chain.
        LauncherMgr::Show(UIDefine::UILoadUpdate);
        RunFrame();
        _fake = std::make_shared<FakeAssetLoader>();
        // "{0}" shows a float's shortest exact text, so an unrounded share is visible.
        testing_support::WriteFile(_languages / "Japanese.json", R"({"base_toast_91": "{0}"})");
        ASSERT_TRUE(framework::ModuleRegistry::Get<framework::Localizer>()->LoadFrom(_languages.Path()).IsOk());
    }
    void TearDown() override {
        EngineFixture::TearDown();
        codeloader::CodeLoader::Instance().ResetForTests();
    }

    // Builds the state machine from the gate and `procedures`, and runs frames until the gate
    // has changed to the procedure of type T (in the frame this returns after).
    template <class T>
    void Start(std::vector<std::string> procedures) {
        // The service is built now, in the play mode the test chose.
        packages::ResourceSettings settings;
        settings.PlayMode = static_cast<packages::ResourcePlayMode>(_fake->Mode);
        framework::ModuleRegistry::Install(std::make_shared<packages::ResourceService>(settings, _fake));
        GateProcedure::Target = &typeid(T);
        procedures.insert(procedures.begin(), "Test.CodeEntryGate");
        ASSERT_TRUE(framework::ModuleRegistry::Get<framework::FsmModule>()
                        ->StartProcedures(procedures, procedures.front())
                        .IsOk());
        for (int i = 0; i < 5 && (Current() == "" || Current() == "Test.CodeEntryGate"); ++i) RunFrame();
    }
    framework::ProcedureFsm* Fsm() const {
        return framework::ModuleRegistry::Get<framework::FsmModule>()->Procedures();
    }
    std::string Current() const { return Fsm() && Fsm()->IsRunning() ? Fsm()->CurrentProcedureName() : ""; }
    std::string Description() const {
        auto* window = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
        return window && window->_label_desc ? window->_label_desc->Text() : "<no window>";
    }

    testing_support::TempDir _languages;
    std::shared_ptr<FakeAssetLoader> _fake;
};

}  // namespace codeentry_test
