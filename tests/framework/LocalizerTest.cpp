// Loading language data from a folder.

#include "platform/framework/AppLog.h"
#include "platform/framework/Localizer.h"
#include "tests/support/EngineFixture.h"

using namespace framework;
using testing_support::WriteFile;

// Loads a temporary folder with one good and one bad language file, then switches languages on the
// same Localizer. The load reports failure as a whole yet keeps what it could read, and the
// language switches that follow depend on that partial result.
class LocalizerLoadTest : public testing_support::EngineFixture {};

TEST_F(LocalizerLoadTest, LanguageDataLoadSkipsABadFileAndNamesIt) {
    testing_support::TempDir data;
    WriteFile(data / "English.json", R"({"base_toast_1": "x"})");
    // Valid JSON, but an array where the good file has an object, so the shape is refused and not
    // the syntax.
    WriteFile(data / "Korean.json", "[1]");
    Localizer localizer;
    AppLogCapture log;
    auto status = localizer.LoadFrom(data.Path());
    EXPECT_FALSE(status.IsOk());
    EXPECT_NE(status.Text().find((data / "Korean.json").string()), std::string::npos) << status.Text();
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, (data / "Korean.json").string()));
    EXPECT_TRUE(localizer.HasLanguageData(LanguageId::English)) << "the good file still loads";
    EXPECT_FALSE(localizer.HasLanguageData(LanguageId::Korean));

    // Korean has no data, so the switch is refused and the language stays Japanese, although no
    // Japanese file was written.
    EXPECT_FALSE(localizer.SetCurrentLanguage(LanguageId::Korean).IsOk());
    EXPECT_EQ(localizer.CurrentLanguage(), LanguageId::Japanese);
    EXPECT_TRUE(localizer.SetCurrentLanguage(LanguageId::English).IsOk());
    EXPECT_EQ(localizer.LookupText("base_toast_1"), "x");
}
