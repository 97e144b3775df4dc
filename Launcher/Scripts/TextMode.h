#pragma once
// The launcher's 55 built-in texts for its start-up screens. The field names are also the keys of
// the JSON override that LoadText takes; they are spelled as the override's writers spell them.

#include <string>

class TextMode {
public:
    // Every field at its built-in text.
    TextMode();

    std::string Label_Load_Progress;
    std::string Label_Load_FirstUnpack;
    std::string Label_Load_Unpacking;
    std::string Label_Load_Checking;
    std::string Label_Load_Checked;
    std::string Label_Load_Package;
    std::string Label_Load_Plantform;
    std::string Label_Load_Notice;
    std::string Label_Load_Force;
    std::string Label_Load_Force_WIFI;
    std::string Label_Load_Force_NO_WIFI;
    std::string Label_Load_Error;
    std::string Label_Load_FirstEntrerGame_Error;
    std::string Label_Load_UnpackComplete;
    std::string Label_Load_UnPackError;
    std::string Label_Load_Load_Progress;
    std::string Label_Load_Download_Progress;
    std::string Label_Load_Load_Complete;
    std::string Label_Load_Init;
    std::string Label_Net_UnReachable;
    std::string Label_Net_ReachableViaCarrierDataNetwork;
    std::string Label_Net_Error;
    std::string Label_Net_Changed;
    std::string Label_Data_Empty;
    std::string Label_Memory_Low;
    std::string Label_Memory_Low_Load;
    std::string Label_Memory_UnZip_Low;
    std::string Label_App_id;
    std::string Label_Res_id;
    std::string Label_Clear_Comfirm;
    std::string Label_RestartApp;
    std::string Label_DownLoadFailed;
    std::string Label_ClearConfig;
    std::string Label_RegionInfoIllegal;
    std::string Label_RemoteUrlisNull;
    std::string Label_FirstPackageNotFound;
    std::string Label_RequestReginInfo;
    std::string Label_RequestTimeOut;
    std::string Label_Region_ArgumentError;
    std::string Label_Region_IndexOutOfRange;
    std::string Label_Region_NonConfigApplication;
    std::string Label_Region_SystemError;
    std::string Label_PreventionOfAddiction;
    std::string Label_Btn_Update;
    std::string Label_Btn_Ignore;
    std::string Label_Btn_Package;
    std::string Label_Dlc_ConfigVerificateStage;
    std::string Label_Dlc_ConfigLoadingStage;
    std::string Label_Dlc_AssetsLoading;
    std::string Label_Dlc_LoadingFinish;
    std::string Label_Dlc_Load_Force_WIFI;
    std::string Label_Dlc_Load_Force_NO_WIFI;
    std::string Label_Had_Update;
    std::string Label_RequestVersionIng;
    std::string Label_RequestVersionInfo;
};
