#pragma once
// The one door through which the launch sequence shows anything: finds the UI root, keeps the
// window table, builds windows from their templates on first use, shows them again from the
// cache, and destroys them singly at once or all together at the end of the frame.
// Static; main thread only; re-entered from its own calls (a box button calls Hide).

#include "Launcher/Scripts/BoxShownSubscription.h"
#include "Launcher/Scripts/LoadStyle.h"
#include "Launcher/Scripts/MessageShowType.h"
#include "Launcher/Scripts/UIBase.h"
#include "platform/engine/SceneObject.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class LauncherMgr {
public:
    static void Initialize();
    static void RegisterUI();
    static void Show(const std::string& uiInfo, const std::optional<std::string>& param = std::nullopt);
    static void Hide(const std::string& uiName);
    static UIBase* GetActiveUI(const std::string& uiName);
    static void HideAll();
    static void ShowMessageBox(const std::optional<std::string>& desc,
                               MessageShowType showtype = MessageShowType::OneButton,
                               LoadStyle::StyleEnum style = LoadStyle::StyleEnum::Style_Default,
                               std::function<void()> onOk = nullptr, std::function<void()> onCancel = nullptr,
                               std::function<void()> onPackage = nullptr);
    static void RefreshVersion(const std::optional<std::string>& appId, const std::optional<std::string>& resId);
    static void RefreshServerTag(const std::string& serverTag);
    static void UpdateUILabel(const std::optional<std::string>& label);
    static void UpdateUIProgress(float progress);
    static void QuitGame();

    // "Box shown": fires at the end of every ShowMessageBox that opened or refilled the box,
    // once the box is laid out, with its buttons and callbacks in place. Listeners run in the
    // order they were added; one may show another box, press a button or drop a subscription.
    // Frontends press buttons on this event; the transcript's "box" record is for watching only.
    using BoxShownListener = std::function<void()>;
    [[nodiscard]] static BoxShownSubscription OnBoxShown(BoxShownListener listener);

    // Test hook: forgets the root, the table and the cache.
    static void ResetForTests();
    // Read access for tests.
    static const std::map<std::string, std::string>& WindowTable();

private:
    static void RemoveBoxShownListener(int id);

    struct State {
        engine::Ref<engine::SceneObject> uiRoot;  // "none" when not found
        std::map<std::string, std::string> uiList;
        // Name -> window, in the order the windows were built.
        std::vector<std::pair<std::string, engine::Ref<UIBase>>> uiMap;
    };
    static State& S();
    static engine::Ref<UIBase>* Find(const std::string& name);
};
