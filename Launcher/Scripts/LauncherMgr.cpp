#include "Launcher/Scripts/LauncherMgr.h"

#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Templates.h"
#include "platform/engine/Transcript.h"

#include <algorithm>

LauncherMgr::State& LauncherMgr::S() {
    static State s;
    return s;
}

namespace {
// Kept apart from the window state: the subscriptions own these, so a test reset of the windows
// leaves them to their owners.
struct BoxShownListeners {
    std::vector<std::pair<int, LauncherMgr::BoxShownListener>> listeners;
    int nextId = 1;
};
BoxShownListeners& Listeners() {
    static BoxShownListeners l;
    return l;
}
}  // namespace

BoxShownSubscription LauncherMgr::OnBoxShown(BoxShownListener listener) {
    base::AssertMainThread();
    auto& l = Listeners();
    int id = l.nextId++;
    l.listeners.emplace_back(id, std::move(listener));
    return BoxShownSubscription([id] { RemoveBoxShownListener(id); });
}

void LauncherMgr::RemoveBoxShownListener(int id) {
    auto& l = Listeners().listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [id](auto& p) { return p.first == id; }), l.end());
}

const std::map<std::string, std::string>& LauncherMgr::WindowTable() { return S().uiList; }

void LauncherMgr::ResetForTests() { S() = State{}; }

engine::Ref<UIBase>* LauncherMgr::Find(const std::string& name) {
    for (auto& [n, ref] : S().uiMap)
        if (n == name) return &ref;
    return nullptr;
}

void LauncherMgr::Initialize() {
    base::AssertMainThread();
    auto* root = engine::Scene::Find("UIRoot/UICanvas");
    S().uiRoot = root ? engine::Ref<engine::SceneObject>(root->shared_from_this()) : engine::Ref<engine::SceneObject>();
    if (!root) {
        engine::EngineLog::Error("Failed to Find UIRoot. Please check the resource path");
        return;
    }
    RegisterUI();
}

void LauncherMgr::RegisterUI() { UIDefine::RegisterUI(&S().uiList); }

void LauncherMgr::Show(const std::string& uiInfo, const std::optional<std::string>& param) {
    base::AssertMainThread();
    if (uiInfo.empty()) return;
    auto& s = S();
    auto row = s.uiList.find(uiInfo);
    if (row == s.uiList.end()) {
        engine::EngineLog::Error("not define ui:" + uiInfo);
        return;
    }
    auto* cached = Find(uiInfo);
    if (cached && !cached->Get()) {
        // Destroyed behind the manager's back (a scene load, a destroyed parent): forget it and
        // build afresh, or the name would stay dead until HideAll.
        auto& map = s.uiMap;
        map.erase(std::remove_if(map.begin(), map.end(), [&](auto& p) { return p.first == uiInfo; }), map.end());
        cached = nullptr;
    }
    bool built = false;
    if (!cached) {
        // Without a root (a later Initialize did not find it) the window is built all the same
        // and placed at the top of the scene.
        auto* root = s.uiRoot.Get();
        auto instance = engine::Templates::Instantiate(row->second);
        if (!instance) return;  // the template's problem is on the engine log already
        instance->SetParent(root);
        instance->LocalScale = {1, 1, 1};
        instance->LocalPosition = {0, 0, 0};
        instance->Rect.sizeDelta = {0, 0};
        auto window = instance->GetComponent<UIBase>();
        if (!window) {
            engine::EngineLog::Error("LauncherMgr: template " + row->second + " has no window component");
            engine::Scene::DestroyImmediate(instance.get());
            return;
        }
        engine::Transcript::Record("window", {{"name", uiInfo}, {"action", "built"}});
        s.uiMap.emplace_back(uiInfo, engine::Ref<UIBase>(window));
        cached = &s.uiMap.back().second;
        built = true;
    }
    auto* window = cached->Get();
    if (!window) return;
    auto* obj = window->GetSceneObject();
    bool wasActive = obj->ActiveSelf();
    obj->SetActive(true);
    if (built || !wasActive) engine::Transcript::Record("window", {{"name", uiInfo}, {"action", "shown"}});
    if (param) window->OnEnter(param);
}

void LauncherMgr::Hide(const std::string& uiName) {
    base::AssertMainThread();
    if (uiName.empty()) return;
    auto& map = S().uiMap;
    auto it = std::find_if(map.begin(), map.end(), [&](auto& p) { return p.first == uiName; });
    if (it == map.end()) return;
    auto ref = it->second;
    map.erase(it);
    if (auto* window = ref.Get()) {
        auto* obj = window->GetSceneObject();
        obj->SetActive(false);
        engine::Scene::DestroyImmediate(obj);
        engine::Transcript::Record("window", {{"name", uiName}, {"action", "destroyed"}});
    }
}

UIBase* LauncherMgr::GetActiveUI(const std::string& uiName) {
    base::AssertMainThread();
    auto* ref = Find(uiName);
    return ref ? ref->Get() : nullptr;
}

void LauncherMgr::HideAll() {
    base::AssertMainThread();
    auto map = std::move(S().uiMap);
    S().uiMap.clear();
    for (auto& [name, ref] : map) {
        auto* window = ref.Get();
        if (!window || window->GetSceneObject()->IsDestroyed()) continue;
        engine::Scene::Destroy(window->GetSceneObject());
        engine::Transcript::Record("window", {{"name", name}, {"action", "destroyed"}});
    }
}

void LauncherMgr::ShowMessageBox(const std::optional<std::string>& desc, MessageShowType showtype,
                                 LoadStyle::StyleEnum style, std::function<void()> onOk, std::function<void()> onCancel,
                                 std::function<void()> /*onPackage: unused*/) {
    base::AssertMainThread();
    Show(UIDefine::UILoadTip, desc);
    auto* box = dynamic_cast<UILoadTip*>(GetActiveUI(UIDefine::UILoadTip));
    if (!box) return;
    box->OnOk = std::move(onOk);
    box->OnCancel = std::move(onCancel);
    box->Showtype = showtype;
    box->OnEnter(desc);
    if (auto styling = box->GetSceneObject()->GetComponent<LoadStyle>()) styling->SetStyle(style);

    nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
    nlohmann::ordered_json captions = nlohmann::ordered_json::object();
    if (box->OkButton() && box->OkButton()->CanPress()) buttons.push_back("OK");
    if (box->CancelButton() && box->CancelButton()->CanPress()) buttons.push_back("Cancel");
    if (box->OkCaption()) captions["OK"] = box->OkCaption()->Text();
    if (box->CancelCaption()) captions["Cancel"] = box->CancelCaption()->Text();
    engine::Transcript::Record("box", {{"text", box->MessageLabel() ? box->MessageLabel()->Text() : desc.value_or("")},
                                       {"buttons", buttons},
                                       {"captions", captions}});

    // A listener may show another box, close this one or drop a subscription: iterate over a
    // copy, and skip a listener removed by an earlier one.
    auto copy = Listeners().listeners;
    for (auto& [id, listener] : copy) {
        auto& live = Listeners().listeners;
        if (std::none_of(live.begin(), live.end(), [id = id](auto& p) { return p.first == id; })) continue;
        listener();
    }
}

void LauncherMgr::RefreshVersion(const std::optional<std::string>& appId, const std::optional<std::string>& resId) {
    Show(UIDefine::UILoadUpdate);
    if (auto* w = dynamic_cast<UILoadUpdate*>(GetActiveUI(UIDefine::UILoadUpdate))) w->OnRefreshVersion(appId, resId);
}

void LauncherMgr::RefreshServerTag(const std::string& serverTag) {
    Show(UIDefine::UILoadUpdate);
    if (auto* w = dynamic_cast<UILoadUpdate*>(GetActiveUI(UIDefine::UILoadUpdate))) w->OnRefreshServerTag(serverTag);
}

void LauncherMgr::UpdateUILabel(const std::optional<std::string>& label) {
    Show(UIDefine::UILoadUpdate);
    if (auto* w = dynamic_cast<UILoadUpdate*>(GetActiveUI(UIDefine::UILoadUpdate))) w->OnEnter(label);
}

void LauncherMgr::UpdateUIProgress(float progress) {
    Show(UIDefine::UILoadUpdate);
    if (auto* w = dynamic_cast<UILoadUpdate*>(GetActiveUI(UIDefine::UILoadUpdate))) w->OnUpdateUIProgress(progress);
}

void LauncherMgr::QuitGame() { engine::AppEnvironment::Quit(); }

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::System, 0, "LauncherMgr",
                                             [] { LauncherMgr::ResetForTests(); }};
}  // namespace
