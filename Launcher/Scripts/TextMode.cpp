#include "Launcher/Scripts/TextMode.h"

TextMode::TextMode()
    : Label_Load_Progress("正在下载资源文件，请耐心等待\n当前下载速度：{0}/s 资源文件大小：{1}"),
      Label_Load_FirstUnpack("首次进入游戏，正在解压资源文件（不消耗流量）"),
      Label_Load_Unpacking("正在解压资源文件，请稍候"),
      Label_Load_Checking("检测版本文件{0}..."),
      Label_Load_Checked("版本文件检测完成"),
      Label_Load_Package("检测到新的安装包版本，请前往商店下载最新版本"),
      Label_Load_Plantform("正在获取平台信息"),
      Label_Load_Notice("检测到有新的游戏内容，是否立即更新"),
      Label_Load_Force("检测到有新的游戏内容需要更新，取消更新将导致无法进入游戏"),
      Label_Load_Force_WIFI(
          "检测到有新的游戏内容需要更新，更新包大小<color=#BA3026>{0}</color>, "
          "取消更新将导致无法进入游戏，您当前已为<color=#BA3026>wifi网络</color>，请开始更新"),
      Label_Load_Force_NO_WIFI(
          "检测到有新的游戏内容需要更新，更新包大小<color=#BA3026>{0}</color>, "
          "取消更新将导致无法进入游戏，请开始更新"),
      Label_Load_Error("更新参数错误{0}，请点击确定重新启动游戏"),
      Label_Load_FirstEntrerGame_Error("首次进入游戏失败，请检查网络后重新启动游戏"),
      Label_Load_UnpackComplete("资源文件解压完成"),
      Label_Load_UnPackError("资源文件解压失败，请检查存储空间后重新启动游戏"),
      Label_Load_Load_Progress("正在载入...{0}%"),
      Label_Load_Download_Progress("正在下载...{0}%"),
      Label_Load_Load_Complete("载入完成，即将进入游戏"),
      Label_Load_Init("正在初始化游戏资源"),
      Label_Net_UnReachable("网络不可用，请检查网络设置"),
      Label_Net_ReachableViaCarrierDataNetwork("当前正在使用移动数据网络，继续下载将消耗流量"),
      Label_Net_Error("网络错误，请检查网络后重试"),
      Label_Net_Changed("网络切换,正在尝试重连,{0}次"),
      Label_Data_Empty("数据为空，请重新启动游戏"),
      Label_Memory_Low("设备内存不足，请关闭其他应用后重试"),
      Label_Memory_Low_Load("设备内存不足，无法载入游戏资源"),
      Label_Memory_UnZip_Low("存储空间不足，无法解压资源文件"),
      Label_App_id("游戏版本号:{0}"),
      Label_Res_id("资源版本号:{0}"),
      Label_Clear_Comfirm("确定要清除本地缓存的资源文件吗"),
      Label_RestartApp("更新完成，请重新启动游戏"),
      Label_DownLoadFailed("资源文件下载失败，请检查网络后重试"),
      Label_ClearConfig("正在清除本地配置"),
      Label_RegionInfoIllegal("区服信息无效，请重新启动游戏"),
      Label_RemoteUrlisNull("资源服务器地址为空，请联系客服"),
      Label_FirstPackageNotFound("未找到首包资源，请重新安装游戏"),
      Label_RequestReginInfo("正在请求区服信息{0}次"),
      Label_RequestTimeOut("请求超时，请检查网络后重试"),
      Label_Region_ArgumentError("区服请求参数错误"),
      Label_Region_IndexOutOfRange("区服序号超出范围"),
      Label_Region_NonConfigApplication("当前应用未配置区服信息"),
      Label_Region_SystemError("区服系统错误，请稍后重试"),
      // The rights holder and the registration number are stand-ins for the publisher to fill.
      Label_PreventionOfAddiction(
          "著作权人：〔著作权人名称〕 软件著作权登记号：〔登记号〕\n"
          "抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。"
          "适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。"),
      Label_Btn_Update("确定"),
      Label_Btn_Ignore("取消"),
      Label_Btn_Package("更新"),
      Label_Dlc_ConfigVerificateStage("正在校验扩展内容配置"),
      Label_Dlc_ConfigLoadingStage("正在加载扩展内容配置"),
      Label_Dlc_AssetsLoading("正在加载扩展内容资源"),
      Label_Dlc_LoadingFinish("扩展内容加载完成"),
      Label_Dlc_Load_Force_WIFI(
          "检测到有新的游戏内容需要更新, 取消更新将导致无法进入游戏，"
          "您当前已为<color=#BA3026>wifi网络</color>，请开始更新"),
      Label_Dlc_Load_Force_NO_WIFI("检测到有新的游戏内容需要更新, 取消更新将导致无法进入游戏，请开始更新"),
      Label_Had_Update("已更新到最新版本"),
      Label_RequestVersionIng("正在请求版本信息"),
      Label_RequestVersionInfo("正在向服务器请求版本信息{0}次") {}
