/*
 * Flattens the active UI tree into one list of items per window. Collect starts a window for each
 * active child of the canvas, and CollectItems walks down from there, passing each object's area
 * on to its children. Texts and fills are read at that moment, while a button item also shares
 * ownership of the live button.
 */
#include "app/ScreenScene.h"

#include "platform/engine/Scene.h"
#include "platform/engine/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressFillBar.h"

namespace app {
namespace {

using Box = ScreenScene::Box;
using Item = ScreenScene::Item;

// Anchors are fractions of the parent: 0.5 to 1 inside a parent spanning 0.2 to 0.8 gives 0.5 to
// 0.8. An object without a rectangle takes its parent's whole area.
Box ChildBox(const Box& parent, const engine::SceneObject& object) {
    if (!object.HasRect) return parent;
    const auto& r = object.Rect;
    float w = parent.X1 - parent.X0, h = parent.Y1 - parent.Y0;
    return {parent.X0 + r.anchorMin.x * w, parent.Y0 + r.anchorMin.y * h, parent.X0 + r.anchorMax.x * w,
            parent.Y0 + r.anchorMax.y * h};
}

// Searches depth first. An object with a label answers for its whole subtree, even when that label
// is empty.
std::string FirstLabelText(const engine::SceneObject& object) {
    if (!object.ActiveSelf()) return "";
    if (auto label = object.GetComponent<ui::Label>()) return label->Text();
    for (const auto& child : object.Children()) {
        auto text = FirstLabelText(*child);
        if (!text.empty()) return text;
    }
    return "";
}

void CollectItems(const engine::SceneObject& object, const Box& parent, ScreenScene::Window& window) {
    if (!object.ActiveSelf() || object.IsDestroyed()) return;
    Box box = ChildBox(parent, object);
    if (auto button = object.GetComponent<ui::Button>()) {
        std::string caption;
        for (const auto& child : object.Children()) {
            caption = FirstLabelText(*child);
            if (!caption.empty()) break;
        }
        // A button without any caption text shows its id, so it never appears blank.
        if (caption.empty()) caption = button->Id();
        Item item;
        item.Type = Item::Kind::Button;
        item.Area = box;
        item.Text = caption;
        item.Button = button;
        item.Pressable = button->CanPress();
        window.Items.push_back(std::move(item));
        window.HasButtons = true;
        return;  // the caption labels belong to the button
    }
    // Empty labels are left out, so they take no row in the layout. Label and bar are not
    // exclusive: one object can give both.
    if (auto label = object.GetComponent<ui::Label>(); label && !label->Text().empty()) {
        Item item;
        item.Area = box;
        item.Text = label->Text();
        window.Items.push_back(std::move(item));
    }
    if (auto bar = object.GetComponent<ui::ProgressFillBar>()) {
        Item item;
        item.Type = Item::Kind::Bar;
        item.Area = box;
        item.Fraction = bar->Fraction();
        window.Items.push_back(std::move(item));
    }
    for (const auto& child : object.Children()) CollectItems(*child, box, window);
}

}  // namespace

ScreenScene ScreenScene::Collect() {
    ScreenScene scene;
    auto* canvas = engine::Scene::Find("UIRoot/UICanvas");
    if (!canvas || !canvas->ActiveInHierarchy()) return scene;
    Box root;
    for (const auto& child : canvas->Children()) {
        if (!child->ActiveSelf() || child->IsDestroyed()) continue;
        Window w;
        CollectItems(*child, root, w);
        scene.Windows.push_back(std::move(w));
    }
    return scene;
}

}  // namespace app
