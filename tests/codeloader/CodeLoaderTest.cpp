#include "platform/base/Sha256.h"
#include "platform/codeloader/BadImageFormatException.h"
#include "platform/codeloader/CodeLoader.h"
#include "platform/codeloader/ImageHashMismatchException.h"
#include "platform/codeloader/TargetParameterCountException.h"
#include "tests/codeloader/modules/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using codeloader::Assembly;
using codeloader::AssemblyList;
using codeloader::BadImageFormatException;
using codeloader::CodeLoader;
using codeloader::Object;
using codeloader::ObjectArray;

namespace {

std::vector<std::string>& Marks() {
    static std::vector<std::string> marks;
    return marks;
}

long CountMarks(const std::string& mark) { return std::count(Marks().begin(), Marks().end(), mark); }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::vector<std::shared_ptr<Assembly>>& assemblies) {
    std::vector<std::string> names;
    for (const auto& assembly : assemblies) names.push_back(assembly->SimpleName());
    return names;
}

Object Call(const Assembly& assembly, const std::string& type, const std::string& method,
            const ObjectArray& args = {}) {
    auto t = assembly.GetType(type);
    if (!t) throw std::logic_error("no type " + type);
    auto m = t->GetMethod(method);
    if (!m) throw std::logic_error("no method " + method);
    return m->Invoke(args);
}

// A built-in assembly of the test executable, registered from a static initialiser.
Object HostHello(const ObjectArray&) { return Object("hello from the host"); }
const codeloader::MethodEntry HOST_METHODS[] = {{"Hello", 0, &HostHello}};
const codeloader::TypeEntry HOST_TYPES[] = {{"Host.Greeter", HOST_METHODS, 1}};
const codeloader::ModuleTable HOST_TABLE = {codeloader::ABI_VERSION, "TestHost", HOST_TYPES, 1};

}  // namespace

CODELOADER_EXPORT_MODULE(HOST_TABLE)

extern "C" __attribute__((visibility("default"))) void codeloader_test_mark(const char* text) {
    Marks().push_back(text);
}

TEST(CodeLoaderTest, LoadsAModuleFromItsBytesAndReflectsItsTable) {
    CodeLoader loader;
    std::vector<uint8_t> bytes = ReadFile(CODELOADER_TEST_ALPHA);
    long marksBefore = CountMarks("Alpha:init");

    std::shared_ptr<Assembly> alpha = loader.LoadFromBytes(bytes, "Alpha.dll");

    EXPECT_EQ(CountMarks("Alpha:init"), marksBefore + 1) << "static initialisers run once, at load";
    EXPECT_EQ(alpha->SimpleName(), "Alpha");
    EXPECT_FALSE(alpha->IsBuiltIn());
    EXPECT_EQ(alpha->ImageSha256(), base::Sha256::Hex(bytes));
    std::vector<std::string> typeNames;
    for (const auto& type : alpha->GetTypes()) typeNames.push_back(type.FullName());
    EXPECT_EQ(typeNames, (std::vector<std::string>{"GameApp", "Alpha.Counter"}));

    auto gameApp = alpha->GetType("GameApp");
    ASSERT_TRUE(gameApp);
    EXPECT_EQ(gameApp->FullName(), "GameApp");
    auto entrance = gameApp->GetMethod("Entrance");
    ASSERT_TRUE(entrance);
    EXPECT_EQ(entrance->ParameterCount(), 1);
    EXPECT_TRUE(entrance->IsStatic());

    // Lookups are exact: full names, letter case included.
    EXPECT_FALSE(alpha->GetType("gameapp"));
    EXPECT_FALSE(alpha->GetType("Counter"));
    EXPECT_FALSE(gameApp->GetMethod("entrance"));
    EXPECT_FALSE(gameApp->GetMethod("Increment"));

    EXPECT_EQ(*Call(*alpha, "Alpha.Counter", "Add", {Object(2), Object(40)}).AsInteger(), 42);
    EXPECT_EQ(Names(loader.LoadedAssemblies()), std::vector<std::string>{"Alpha"});
}

TEST(CodeLoaderTest, EntranceReceivesTheVeryListObjectAndCallsIntoTheHost) {
    CodeLoader loader;
    auto alpha = loader.LoadFromBytes(ReadFile(CODELOADER_TEST_ALPHA), "Alpha.dll");
    auto beta = loader.LoadFromBytes(ReadFile(CODELOADER_TEST_BETA), "Beta.dll");
    auto list = std::make_shared<AssemblyList>(AssemblyList{alpha, beta});
    auto inner = std::make_shared<ObjectArray>(ObjectArray{Object(list)});

    Object result = Call(*alpha, "GameApp", "Entrance", {Object(inner)});

    std::shared_ptr<ObjectArray> answer = result.AsArray();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 2u);
    EXPECT_EQ((*answer)[0].AsAssemblyList().get(), list.get()) << "the module must see the caller's list, not a copy";
    ASSERT_TRUE((*answer)[1].AsString());
    EXPECT_EQ(*(*answer)[1].AsString(), "Alpha;Beta;");
    EXPECT_EQ(*Call(*beta, "Beta.Thing", "Name").AsString(), "Beta.Thing");
}

TEST(CodeLoaderTest, LoadedAssembliesListBuiltInsFirstThenLoadsInOrder) {
    CodeLoader loader;
    auto beta = loader.LoadFromBytes(ReadFile(CODELOADER_TEST_BETA), "Beta.dll");
    auto host = loader.RegisterBuiltIn(HOST_TABLE);
    auto alpha = loader.LoadFromBytes(ReadFile(CODELOADER_TEST_ALPHA), "Alpha.dll");

    EXPECT_EQ(loader.RegisterBuiltIn(HOST_TABLE), host) << "registering a table twice answers the first assembly";
    auto all = loader.LoadedAssemblies();
    EXPECT_EQ(Names(all), (std::vector<std::string>{"TestHost", "Beta", "Alpha"}));
    EXPECT_EQ(all[1], beta);
    EXPECT_EQ(all[2], alpha);
    EXPECT_TRUE(host->IsBuiltIn());
    EXPECT_EQ(*Call(*host, "Host.Greeter", "Hello").AsString(), "hello from the host");

    loader.ResetForTests();
    EXPECT_TRUE(loader.LoadedAssemblies().empty());
}

TEST(CodeLoaderTest, ProcessInstanceHoldsBuiltInsRegisteredAtStart) {
    auto all = CodeLoader::Instance().LoadedAssemblies();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()->SimpleName(), "TestHost");
    EXPECT_TRUE(all.front()->IsBuiltIn());
}

TEST(CodeLoaderTest, TwoLoadsOfOneImageKeepSeparateState) {
    CodeLoader loader;
    std::vector<uint8_t> bytes = ReadFile(CODELOADER_TEST_ALPHA);
    auto first = loader.LoadFromBytes(bytes, "Alpha.dll");
    auto second = loader.LoadFromBytes(bytes, "Alpha.dll");

    ASSERT_NE(first, second);
    EXPECT_EQ(*Call(*first, "Alpha.Counter", "Increment").AsInteger(), 1);
    EXPECT_EQ(*Call(*first, "Alpha.Counter", "Increment").AsInteger(), 2);
    EXPECT_EQ(*Call(*second, "Alpha.Counter", "Increment").AsInteger(), 1) << "each load is a module of its own";
    EXPECT_EQ(loader.LoadedAssemblies().size(), 2u);
}

TEST(CodeLoaderTest, InvokeChecksTheArgumentCountAndPassesExceptionsOn) {
    CodeLoader loader;
    auto alpha = loader.LoadFromBytes(ReadFile(CODELOADER_TEST_ALPHA), "Alpha.dll");
    EXPECT_EQ(*Call(*alpha, "Alpha.Counter", "Add", {Object(2), Object(3)}).AsInteger(), 5);
    for (const ObjectArray& args :
         {ObjectArray{}, ObjectArray{Object(1)}, ObjectArray{Object(1), Object(2), Object(3)}})
        EXPECT_THROW(Call(*alpha, "Alpha.Counter", "Add", args), codeloader::TargetParameterCountException)
            << args.size() << " argument(s)";
    try {
        Call(*alpha, "Alpha.Counter", "Fail");
        FAIL() << "Fail did not raise";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Alpha.Fail raised");
    }
}

TEST(CodeLoaderTest, RefusesBytesThatAreNoLoadableModule) {
    std::vector<uint8_t> alpha = ReadFile(CODELOADER_TEST_ALPHA);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* expected;  // part of the message
    };
    const Case cases[] = {
        {"garbage", std::vector<uint8_t>(4096, 'x'), "invalid ELF header"},
        {"too short", std::vector<uint8_t>(10, 0x7F), "file too short"},
        {"empty", {}, "file too short"},
        {"headers cut", std::vector<uint8_t>(alpha.begin(), alpha.begin() + 200), "cannot read file data"},
        {"segments cut", std::vector<uint8_t>(alpha.begin(), alpha.begin() + 2000),
         "extends past the end of the 2000-byte file"},
        {"no entry", ReadFile(CODELOADER_TEST_NOENTRY), "undefined symbol: codeloader_module_table"},
        {"other ABI", ReadFile(CODELOADER_TEST_BADABI), "malformed module table: ABI version 99, this loader reads 1"},
    };
    for (const Case& c : cases) {
        CodeLoader loader;
        try {
            loader.LoadFromBytes(c.bytes, "Broken.dll");
            ADD_FAILURE() << c.label << ": loaded";
        } catch (const BadImageFormatException& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.expected), std::string::npos) << c.label << ": " << message;
            EXPECT_NE(message.find("'Broken.dll'"), std::string::npos) << c.label << ": " << message;
            EXPECT_EQ(e.FullText().rfind("codeloader::BadImageFormatException: " + message, 0), 0u) << c.label;
            EXPECT_FALSE(e.StackTrace().empty()) << c.label;
        }
        EXPECT_TRUE(loader.LoadedAssemblies().empty()) << c.label;
    }
}

TEST(CodeLoaderTest, RefusesAHashMismatchBeforeAnyOfTheModuleRuns) {
    CodeLoader loader;
    std::vector<uint8_t> bytes = ReadFile(CODELOADER_TEST_BETA);
    std::string digest = base::Sha256::Hex(bytes);
    long marksBefore = CountMarks("Beta:init");

    try {
        loader.LoadFromBytes(bytes, "Beta.dll", std::string(64, '0'));
        FAIL() << "a mismatching image was loaded";
    } catch (const codeloader::ImageHashMismatchException& e) {
        EXPECT_NE(std::string(e.what()).find("sha256 mismatch (expected " + std::string(64, '0') + ", got " + digest),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(loader.LoadFromBytes(bytes, "Beta.dll", ""), std::invalid_argument) << "an empty hash is no hash";
    EXPECT_THROW(loader.LoadFromBytes(bytes, "Beta.dll", std::string(64, 'g')), std::invalid_argument);
    EXPECT_EQ(CountMarks("Beta:init"), marksBefore) << "the refused module's initialisers ran";
    EXPECT_TRUE(loader.LoadedAssemblies().empty());

    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    auto beta = loader.LoadFromBytes(bytes, "Beta.dll", upper);
    EXPECT_EQ(beta->SimpleName(), "Beta");
    EXPECT_EQ(CountMarks("Beta:init"), marksBefore + 1);
}

TEST(CodeLoaderTest, RefusesMalformedTables) {
    static const codeloader::MethodEntry NULL_FUNCTION[] = {{"Run", 0, nullptr}};
    static const codeloader::MethodEntry TWICE[] = {{"Run", 0, &HostHello}, {"Run", 1, &HostHello}};
    static const codeloader::MethodEntry NEGATIVE[] = {{"Run", -1, &HostHello}};
    static const codeloader::TypeEntry NULL_FUNCTION_TYPES[] = {{"T", NULL_FUNCTION, 1}};
    static const codeloader::TypeEntry TWICE_TYPES[] = {{"T", TWICE, 2}};
    static const codeloader::TypeEntry NEGATIVE_TYPES[] = {{"T", NEGATIVE, 1}};
    static const codeloader::TypeEntry SAME_TYPES[] = {{"T", nullptr, 0}, {"T", nullptr, 0}};
    static const codeloader::TypeEntry UNNAMED_TYPES[] = {{"", nullptr, 0}};
    struct Case {
        const char* label;
        codeloader::ModuleTable table;
        const char* expected;
    };
    const Case cases[] = {
        {"no name", {codeloader::ABI_VERSION, "", nullptr, 0}, "no simple name"},
        {"types missing", {codeloader::ABI_VERSION, "M", nullptr, 1}, "no type list"},
        {"unnamed type", {codeloader::ABI_VERSION, "M", UNNAMED_TYPES, 1}, "type 0 has no name"},
        {"type twice", {codeloader::ABI_VERSION, "M", SAME_TYPES, 2}, "type 'T' listed twice"},
        {"null function", {codeloader::ABI_VERSION, "M", NULL_FUNCTION_TYPES, 1}, "has no function"},
        {"method twice", {codeloader::ABI_VERSION, "M", TWICE_TYPES, 1}, "repeats the name 'Run'"},
        {"negative count", {codeloader::ABI_VERSION, "M", NEGATIVE_TYPES, 1}, "negative parameter count"},
    };
    for (const Case& c : cases) {
        CodeLoader loader;
        try {
            loader.RegisterBuiltIn(c.table);
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const BadImageFormatException& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.label << ": " << e.what();
        }
        EXPECT_TRUE(loader.LoadedAssemblies().empty()) << c.label;
    }
}
