// Window templates that cannot be instantiated.

#include "platform/engine/AppPaths.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Templates.h"
#include "tests/support/EngineFixture.h"

using testing_support::WriteFile;

// Writes broken window templates into a temporary data directory and checks that instantiating
// each gives null and a log entry naming the template, with nothing left in the scene.
class TemplatesTest : public testing_support::EngineFixture {};

TEST_F(TemplatesTest, MalformedTemplatesAreRefusedWithoutACrash) {
    testing_support::TempDir data;
    engine::AppPaths::SetDataDir(data.Path());
    const std::pair<const char*, const char*> cases[] = {
        {"NotJson", "{"},
        {"NoName", R"({"components": []})"},
        {"UnknownType", R"({"name": "W", "components": [{"type": "NoSuchComponent"}]})"},
        {"BadField",
         R"({"name": "W", "components": [{"type": "UILoadTip", "fields": {"_labelMsg": "Missing/Child"}}]})"},
        {"BadRect", R"({"name": "W", "rect": {"anchorMin": [0]}})"},
    };
    for (auto& [name, text] : cases) {
        WriteFile(data.Path() / "Resources" / (std::string(name) + ".json"), text);
        // A new capture for each template keeps an earlier template's message from satisfying the
        // check below.
        engine::EngineLogCapture log;
        EXPECT_EQ(engine::Templates::Instantiate(name), nullptr) << name;
        EXPECT_TRUE(log.ContainsPart(name)) << name;
    }
    EXPECT_EQ(engine::Templates::Instantiate("Missing"), nullptr);
    // Looked at after all the attempts, so a partly built window left behind by one of them fails
    // the test.
    EXPECT_TRUE(engine::Scene::Roots().empty());
}
