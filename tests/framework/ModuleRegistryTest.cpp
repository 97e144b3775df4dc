// Module ticks by phase, and a module that raises.

#include "platform/engine/EngineLog.h"
#include "platform/framework/ModuleRegistry.h"
#include "tests/support/EngineFixture.h"

#include <stdexcept>

namespace {
// Installs small modules into the ModuleRegistry, runs frames through the fixture and checks which
// updates ran and in what order. One test has its modules write their names into a shared list;
// the other pairs a module that throws with one that counts its updates.
struct ThrowingModule : base::IModule {
    base::UpdatePhase Phase() const override { return base::UpdatePhase::Logic; }
    void Update(float, float) override { throw std::runtime_error("entry raised"); }
};
struct CountingModule : base::IModule {
    void Update(float, float) override { ++updates; }
    int updates = 0;
};
}  // namespace

namespace {
// Records its tick into a shared list.
struct PhasedModule : base::IModule {
    // The list is borrowed, not owned, so it must outlive every frame in which the module ticks.
    PhasedModule(base::UpdatePhase phase, std::string name, std::vector<std::string>* ticks)
        : phase(phase), name(std::move(name)), ticks(ticks) {}
    base::UpdatePhase Phase() const override { return phase; }
    void Update(float, float) override { ticks->push_back(name); }
    base::UpdatePhase phase;
    std::string name;
    std::vector<std::string>* ticks;
};
// Each N makes a type of its own with the inherited constructor, so the seven modules installed
// below differ in type and not only in name.
template <int N>
struct Slot : PhasedModule {
    using PhasedModule::PhasedModule;
};
}  // namespace

class ModuleRegistryTest : public testing_support::EngineFixture {};

TEST_F(ModuleRegistryTest, ModulesTickByPhaseThenInCreationOrder) {
    std::vector<std::string> ticks;
    using P = base::UpdatePhase;
    // Created against the phase order, with two modules sharing the default phase.
    framework::ModuleRegistry::Install(std::make_shared<Slot<0>>(P::Default, "default-1", &ticks));
    // Goes in before the routines, resumption, services and hand-over modules, yet has to tick
    // after all four, so ticking in plain creation order would fail the test.
    framework::ModuleRegistry::Install(std::make_shared<Slot<1>>(P::Logic, "logic", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<2>>(P::Routines, "routines", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<3>>(P::Resumption, "resumption", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<4>>(P::Services, "services", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<5>>(P::HandOver, "hand-over", &ticks));
    // Shares its phase with the first module installed, so only creation order can place it after
    // default-1.
    framework::ModuleRegistry::Install(std::make_shared<Slot<6>>(P::Default, "default-2", &ticks));
    RunFrame();
    EXPECT_EQ(ticks, (std::vector<std::string>{"hand-over", "services", "resumption", "routines", "logic", "default-1",
                                               "default-2"}));
}

TEST_F(ModuleRegistryTest, AModuleUpdateThatRaisesIsLoggedAndTheFrameGoesOn) {
    engine::EngineLogCapture log;
    framework::ModuleRegistry::Install(std::make_shared<ThrowingModule>());
    auto counting = std::make_shared<CountingModule>();
    framework::ModuleRegistry::Install(counting);
    RunFrames(2);
    // Two frames give two updates: the exception costs the counting module neither its tick in the
    // same frame nor the one in the next.
    EXPECT_EQ(counting->updates, 2);
    EXPECT_TRUE(log.ContainsPart("entry raised"));
}
