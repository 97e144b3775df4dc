#pragma once
// Keeps engine types in the executable that no code of the app uses, for the downloaded main
// logic, which is linked against the executable's exported symbols when it is loaded. The
// build keeps this class (its library is linked whole and the type is registered as a
// component), and its creation hook names each type from compiled code; that reference is what
// pulls the type's object file, with its vtable, type information and methods, into the build.
// At run time the component does nothing.

#include "platform/engine/SceneComponent.h"

class [[gnu::visibility("default")]] DisStripCode : public engine::SceneComponent {
public:
    DisStripCode() = default;

protected:
    void Awake() override;

private:
    template <class T>
    void RegisterType();
};
