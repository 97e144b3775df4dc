// The engine type keeper: no effect at run time, and the 17 types are present (and exported)
// in the built executable for downloaded code to link against.

#include "platform/engine/EngineLog.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Templates.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Subprocess.h"

#include <sstream>

using testing_support::EngineFixture;

class DisStripCodeTest : public EngineFixture {};

TEST_F(DisStripCodeTest, CreatingItHasNoEffect) {
    engine::EngineLogCapture log;
    auto object = engine::Scene::CreateObject("Keeper");
    size_t recordsBefore = Records().size();
    for (int i = 0; i < 3; ++i) {
        auto keeper = engine::ComponentRegistry::Create("DisStripCode");
        ASSERT_NE(keeper, nullptr);
        object->AttachComponent(keeper);  // the object is alive: the creation hook runs now
    }
    RunFrames(2);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(Records().size(), recordsBefore);
}

TEST(DisStripCodeBinaryTest, TheSeventeenTypesAreExportedByTheExecutable) {
    const std::vector<std::string> types = {
        "Collider",
        "Collider2D",
        "Collision",
        "Collision2D",
        "CapsuleCollider2D",
        "RigidBody",
        "RigidBody2D",
        "Ray",
        "Ray2D",
        "Mesh",
        "MeshRenderer",
        "AnimationClip",
        "AnimationCurve",
        "AnimationEvent",
        "AnimationState",
        "Animator",
        "LegacyAnimation",
    };
    auto r =
        testing_support::RunProcess("/usr/bin/nm", {"-D", "--defined-only", "-C", LAUNCHER_BINARY_DIR "/launcher"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::istringstream lines(r.out);
    std::set<std::string> symbols;
    for (std::string line; std::getline(lines, line);) {
        // "<address> <kind> <name>"
        auto second = line.find(' ', line.find(' ') + 1);
        if (second != std::string::npos) symbols.insert(line.substr(second + 1));
    }
    for (auto& t : types) {
        EXPECT_TRUE(symbols.count("typeinfo for engine::" + t)) << t;
        EXPECT_TRUE(symbols.count("engine::" + t + "::~" + t + "()")) << t;
    }
    EXPECT_TRUE(symbols.count("engine::AnimationCurve::Evaluate(float) const"));
}
