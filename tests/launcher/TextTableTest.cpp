// The launcher text table: built-in texts, the singleton and the override rules.

#include "Launcher/Scripts/LoadText.h"
#include "Launcher/Scripts/TextMode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

struct FieldRef {
    const char* Name;
    std::string TextMode::*Member;
};
#define F(name) \
    FieldRef { #name, &TextMode::name }
// The 55 fields in their order; the first 46 take an override.
const std::vector<FieldRef> FIELDS = {
    F(Label_Load_Progress),
    F(Label_Load_FirstUnpack),
    F(Label_Load_Unpacking),
    F(Label_Load_Checking),
    F(Label_Load_Checked),
    F(Label_Load_Package),
    F(Label_Load_Plantform),
    F(Label_Load_Notice),
    F(Label_Load_Force),
    F(Label_Load_Force_WIFI),
    F(Label_Load_Force_NO_WIFI),
    F(Label_Load_Error),
    F(Label_Load_FirstEntrerGame_Error),
    F(Label_Load_UnpackComplete),
    F(Label_Load_UnPackError),
    F(Label_Load_Load_Progress),
    F(Label_Load_Download_Progress),
    F(Label_Load_Load_Complete),
    F(Label_Load_Init),
    F(Label_Net_UnReachable),
    F(Label_Net_ReachableViaCarrierDataNetwork),
    F(Label_Net_Error),
    F(Label_Net_Changed),
    F(Label_Data_Empty),
    F(Label_Memory_Low),
    F(Label_Memory_Low_Load),
    F(Label_Memory_UnZip_Low),
    F(Label_App_id),
    F(Label_Res_id),
    F(Label_Clear_Comfirm),
    F(Label_RestartApp),
    F(Label_DownLoadFailed),
    F(Label_ClearConfig),
    F(Label_RegionInfoIllegal),
    F(Label_RemoteUrlisNull),
    F(Label_FirstPackageNotFound),
    F(Label_RequestReginInfo),
    F(Label_RequestTimeOut),
    F(Label_Region_ArgumentError),
    F(Label_Region_IndexOutOfRange),
    F(Label_Region_NonConfigApplication),
    F(Label_Region_SystemError),
    F(Label_PreventionOfAddiction),
    F(Label_Btn_Update),
    F(Label_Btn_Ignore),
    F(Label_Btn_Package),
    F(Label_Dlc_ConfigVerificateStage),
    F(Label_Dlc_ConfigLoadingStage),
    F(Label_Dlc_AssetsLoading),
    F(Label_Dlc_LoadingFinish),
    F(Label_Dlc_Load_Force_WIFI),
    F(Label_Dlc_Load_Force_NO_WIFI),
    F(Label_Had_Update),
    F(Label_RequestVersionIng),
    F(Label_RequestVersionInfo),
};
#undef F

std::vector<std::string> Values(const TextMode& t) {
    std::vector<std::string> v;
    for (auto& f : FIELDS) v.push_back(t.*f.Member);
    return v;
}

std::shared_ptr<engine::TextBlob> Blob(const std::string& text) {
    return std::make_shared<engine::TextBlob>("override", std::vector<uint8_t>(text.begin(), text.end()));
}

class TextTableTest : public ::testing::Test {
protected:
    void SetUp() override { LoadText::ResetForTests(); }
    void TearDown() override { LoadText::ResetForTests(); }
};

}  // namespace

TEST_F(TextTableTest, BuiltInTexts) {
    ASSERT_EQ(FIELDS.size(), 55u);
    TextMode t;
    // The texts given word for word.
    const std::vector<std::pair<std::string TextMode::*, std::string>> quoted = {
        {&TextMode::Label_Load_Progress, "正在下载资源文件，请耐心等待\n当前下载速度：{0}/s 资源文件大小：{1}"},
        {&TextMode::Label_Load_Checking, "检测版本文件{0}..."},
        {&TextMode::Label_Load_Force_WIFI,
         "检测到有新的游戏内容需要更新，更新包大小<color=#BA3026>{0}</color>, 取消更新将导致无法进入游戏，您当前已为<color=#BA3026>wifi网络</color>，请开始更新"},
        {&TextMode::Label_Load_Force_NO_WIFI,
         "检测到有新的游戏内容需要更新，更新包大小<color=#BA3026>{0}</color>, 取消更新将导致无法进入游戏，请开始更新"},
        {&TextMode::Label_Load_Error, "更新参数错误{0}，请点击确定重新启动游戏"},
        {&TextMode::Label_Load_Load_Progress, "正在载入...{0}%"},
        {&TextMode::Label_Load_Download_Progress, "正在下载...{0}%"},
        {&TextMode::Label_Net_Changed, "网络切换,正在尝试重连,{0}次"},
        {&TextMode::Label_App_id, "游戏版本号:{0}"},
        {&TextMode::Label_Res_id, "资源版本号:{0}"},
        {&TextMode::Label_RequestReginInfo, "正在请求区服信息{0}次"},
        {&TextMode::Label_Btn_Update, "确定"},
        {&TextMode::Label_Btn_Ignore, "取消"},
        {&TextMode::Label_Btn_Package, "更新"},
        {&TextMode::Label_Dlc_Load_Force_WIFI,
         "检测到有新的游戏内容需要更新, 取消更新将导致无法进入游戏，您当前已为<color=#BA3026>wifi网络</color>，请开始更新"},
        {&TextMode::Label_Dlc_Load_Force_NO_WIFI,
         "检测到有新的游戏内容需要更新, 取消更新将导致无法进入游戏，请开始更新"},
        {&TextMode::Label_RequestVersionInfo, "正在向服务器请求版本信息{0}次"},
    };
    for (auto& [member, text] : quoted) EXPECT_EQ(t.*member, text);
    const std::string second =
        "抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。";
    auto& addiction = t.Label_PreventionOfAddiction;
    ASSERT_NE(addiction.find('\n'), std::string::npos);
    EXPECT_EQ(addiction.substr(addiction.find('\n') + 1), second);

    // Only fields 1 and 43 break lines, each exactly once; the texts left to us are one plain line.
    for (size_t i = 0; i < FIELDS.size(); ++i) {
        const std::string& text = t.*FIELDS[i].Member;
        EXPECT_FALSE(text.empty()) << FIELDS[i].Name;
        size_t breaks = std::count(text.begin(), text.end(), '\n');
        EXPECT_EQ(breaks, (i == 0 || i == 42) ? 1u : 0u) << FIELDS[i].Name;
        bool isQuoted = std::any_of(quoted.begin(), quoted.end(), [&](auto& q) { return q.first == FIELDS[i].Member; });
        if (!isQuoted && i != 42) {
            EXPECT_EQ(text.find('{'), std::string::npos) << FIELDS[i].Name;
            EXPECT_EQ(text.find("<color"), std::string::npos) << FIELDS[i].Name;
        }
    }
}

TEST_F(TextTableTest, SingletonIsOneObjectWithTheBuiltInTexts) {
    LoadText& a = LoadText::Instance();
    LoadText& b = LoadText::Instance();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(Values(a), Values(TextMode()));
}

TEST_F(TextTableTest, NoAssetOrEmptyTextChangesNothing) {
    auto& table = LoadText::Instance();
    table.InitConfigData(nullptr);
    table.InitConfigData(Blob(""));
    EXPECT_EQ(Values(table), Values(TextMode()));
}

TEST_F(TextTableTest, OverrideOfAllKeysChangesTheFirst46Only) {
    auto& table = LoadText::Instance();
    nlohmann::json all = nlohmann::json::object();
    for (auto& f : FIELDS) all[f.Name] = std::string("new ") + f.Name;
    table.InitConfigData(Blob(all.dump()));
    TextMode builtIn;
    for (size_t i = 0; i < FIELDS.size(); ++i) {
        std::string expected = i < 46 ? std::string("new ") + FIELDS[i].Name : builtIn.*FIELDS[i].Member;
        EXPECT_EQ(table.*FIELDS[i].Member, expected) << FIELDS[i].Name;
    }
}

TEST_F(TextTableTest, PartialOverrideCopiesBuiltInTextsForUnnamedFields) {
    auto& table = LoadText::Instance();
    table.InitConfigData(Blob(R"({"Label_Load_Init": "first", "Label_Btn_Update": "OK"})"));
    EXPECT_EQ(table.Label_Load_Init, "first");
    EXPECT_EQ(table.Label_Btn_Update, "OK");
    // The next override's record starts from the built-in texts again; unknown keys and null
    // members are ignored.
    table.InitConfigData(Blob(R"({"Label_Btn_Update": "Go", "Label_Load_Init": null, "Label_Unknown": "x"})"));
    EXPECT_EQ(table.Label_Btn_Update, "Go");
    EXPECT_EQ(table.Label_Load_Init, TextMode().Label_Load_Init);
}

TEST_F(TextTableTest, TextThatMakesNoRecordRaisesAndChangesNothing) {
    auto& table = LoadText::Instance();
    table.InitConfigData(Blob(R"({"Label_Load_Init": "kept"})"));
    auto before = Values(table);
    for (const std::string bad :
         {"not json", R"({"Label_Load_Init": "x",)", "[1, 2]", R"({"Label_Load_Init": "x", "Label_App_id": 5})"}) {
        EXPECT_THROW(table.InitConfigData(Blob(bad)), LoadText::FormatError) << bad;
        EXPECT_EQ(Values(table), before) << bad;
    }
}
