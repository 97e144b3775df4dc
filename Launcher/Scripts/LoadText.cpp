#include "Launcher/Scripts/LoadText.h"

#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"
#include "platform/net/JsonValue.h"

#include <optional>
#include <string_view>

namespace {

struct Field {
    std::string_view Name;
    std::string TextMode::*Member;
};

#define FIELD(name) \
    Field { #name, &TextMode::name }
// In field order; the override copies the first COPIED_FIELDS of them.
constexpr Field FIELDS[] = {
    FIELD(Label_Load_Progress),
    FIELD(Label_Load_FirstUnpack),
    FIELD(Label_Load_Unpacking),
    FIELD(Label_Load_Checking),
    FIELD(Label_Load_Checked),
    FIELD(Label_Load_Package),
    FIELD(Label_Load_Plantform),
    FIELD(Label_Load_Notice),
    FIELD(Label_Load_Force),
    FIELD(Label_Load_Force_WIFI),
    FIELD(Label_Load_Force_NO_WIFI),
    FIELD(Label_Load_Error),
    FIELD(Label_Load_FirstEntrerGame_Error),
    FIELD(Label_Load_UnpackComplete),
    FIELD(Label_Load_UnPackError),
    FIELD(Label_Load_Load_Progress),
    FIELD(Label_Load_Download_Progress),
    FIELD(Label_Load_Load_Complete),
    FIELD(Label_Load_Init),
    FIELD(Label_Net_UnReachable),
    FIELD(Label_Net_ReachableViaCarrierDataNetwork),
    FIELD(Label_Net_Error),
    FIELD(Label_Net_Changed),
    FIELD(Label_Data_Empty),
    FIELD(Label_Memory_Low),
    FIELD(Label_Memory_Low_Load),
    FIELD(Label_Memory_UnZip_Low),
    FIELD(Label_App_id),
    FIELD(Label_Res_id),
    FIELD(Label_Clear_Comfirm),
    FIELD(Label_RestartApp),
    FIELD(Label_DownLoadFailed),
    FIELD(Label_ClearConfig),
    FIELD(Label_RegionInfoIllegal),
    FIELD(Label_RemoteUrlisNull),
    FIELD(Label_FirstPackageNotFound),
    FIELD(Label_RequestReginInfo),
    FIELD(Label_RequestTimeOut),
    FIELD(Label_Region_ArgumentError),
    FIELD(Label_Region_IndexOutOfRange),
    FIELD(Label_Region_NonConfigApplication),
    FIELD(Label_Region_SystemError),
    FIELD(Label_PreventionOfAddiction),
    FIELD(Label_Btn_Update),
    FIELD(Label_Btn_Ignore),
    FIELD(Label_Btn_Package),
    FIELD(Label_Dlc_ConfigVerificateStage),
    FIELD(Label_Dlc_ConfigLoadingStage),
    FIELD(Label_Dlc_AssetsLoading),
    FIELD(Label_Dlc_LoadingFinish),
    FIELD(Label_Dlc_Load_Force_WIFI),
    FIELD(Label_Dlc_Load_Force_NO_WIFI),
    FIELD(Label_Had_Update),
    FIELD(Label_RequestVersionIng),
    FIELD(Label_RequestVersionInfo),
};
#undef FIELD
static_assert(std::size(FIELDS) == 55);
constexpr size_t COPIED_FIELDS = 46;  // Label_Load_Progress .. Label_Btn_Package

// The JSON-to-record reader: an empty text gives no record; members start at their built-in
// texts and take the override's text where it names them (JSON null leaves the built-in text);
// members it does not know are ignored. Anything else that is not a record raises.
std::optional<TextMode> ReadRecord(const std::string& text) {
    if (text.empty()) return std::nullopt;
    auto value = net::JsonValue::Parse(text);
    if (!value.IsOk())
        throw LoadText::FormatError("launcher text override: not valid JSON: " + value.GetStatus().Text());
    if (!value->IsObject())
        throw LoadText::FormatError(std::string("launcher text override: expected a JSON object, got ") +
                                    net::JsonKindName(value->Kind()));
    TextMode record;
    for (const auto& field : FIELDS) {
        const net::JsonValue* member = value->Find(field.Name);
        if (!member || member->IsNull()) continue;
        const std::string* s = member->GetString();
        if (!s)
            throw LoadText::FormatError("launcher text override: member " + std::string(field.Name) +
                                        ": expected a string, got " + net::JsonKindName(member->Kind()));
        record.*field.Member = *s;
    }
    return record;
}

}  // namespace

LoadText* LoadText::_instance = nullptr;

LoadText& LoadText::Instance() {
    base::AssertMainThread();
    // Never released: downloaded code may read the table until the process ends.
    if (!_instance) _instance = new LoadText();
    return *_instance;
}

void LoadText::InitConfigData(const std::shared_ptr<const engine::TextBlob>& asset) {
    if (!asset) return;
    std::optional<TextMode> record = ReadRecord(asset->Text());
    if (!record) return;
    for (size_t i = 0; i < COPIED_FIELDS; ++i) this->*FIELDS[i].Member = (*record).*FIELDS[i].Member;
}

void LoadText::ResetForTests() {
    if (_instance) static_cast<TextMode&>(*_instance) = TextMode();
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::System, 2, "LoadText", [] { LoadText::ResetForTests(); }};
}  // namespace
