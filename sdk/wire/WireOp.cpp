/*
 * Maps an operation code to its enumerator's name for traces and messages, through one switch over
 * the WireOp values.
 */
#include "WireOp.h"

QString wireOpName(quint16 op)
{
    // Any quint16 can be cast to WireOp here, including values between or beyond the enumerators;
    // those match no case. An event frame's op field holds a WireEvent code, and those share
    // numbers with operations (0x01 would read as Connect), so only request and reply codes should
    // be passed.
    switch (static_cast<WireOp>(op)) {
    // Each text is spelled exactly as its enumerator, so trace output matches the code; a WireOp
    // value added without a case here comes back as an empty string.
    case WireOp::Connect: return QStringLiteral("Connect");
    case WireOp::Disconnect: return QStringLiteral("Disconnect");
    case WireOp::ReadChunk: return QStringLiteral("ReadChunk");
    case WireOp::PutChunk: return QStringLiteral("PutChunk");
    case WireOp::SetDeviceEnabled: return QStringLiteral("SetDeviceEnabled");
    case WireOp::RefreshDeviceData: return QStringLiteral("RefreshDeviceData");
    case WireOp::LoadAllLogs: return QStringLiteral("LoadAllLogs");
    case WireOp::LoadAllUserIds: return QStringLiteral("LoadAllUserIds");
    case WireOp::ClearAdministrators: return QStringLiteral("ClearAdministrators");
    case WireOp::DeleteEnrollData: return QStringLiteral("DeleteEnrollData");
    case WireOp::LoadSuperLogs: return QStringLiteral("LoadSuperLogs");
    case WireOp::LoadLogs: return QStringLiteral("LoadLogs");
    case WireOp::GetDeviceStatus: return QStringLiteral("GetDeviceStatus");
    case WireOp::GetDeviceInfo: return QStringLiteral("GetDeviceInfo");
    case WireOp::SetDeviceInfo: return QStringLiteral("SetDeviceInfo");
    case WireOp::SetDeviceTime: return QStringLiteral("SetDeviceTime");
    case WireOp::PowerOffDevice: return QStringLiteral("PowerOffDevice");
    case WireOp::GetDeviceTime: return QStringLiteral("GetDeviceTime");
    case WireOp::GetSerialNumber: return QStringLiteral("GetSerialNumber");
    case WireOp::ClearAllData: return QStringLiteral("ClearAllData");
    case WireOp::GetProductCode: return QStringLiteral("GetProductCode");
    case WireOp::GetFirmwareVersion: return QStringLiteral("GetFirmwareVersion");
    case WireOp::ClearAttendanceLogs: return QStringLiteral("ClearAttendanceLogs");
    case WireOp::WriteUserInfo: return QStringLiteral("WriteUserInfo");
    case WireOp::ReadUserInfo: return QStringLiteral("ReadUserInfo");
    case WireOp::ReadFingerTemplate: return QStringLiteral("ReadFingerTemplate");
    case WireOp::SetUserTmp: return QStringLiteral("SetUserTmp");
    case WireOp::DeleteFingerTemplate: return QStringLiteral("DeleteFingerTemplate");
    case WireOp::ACUnlock: return QStringLiteral("ACUnlock");
    case WireOp::WriteFingerTemplateText: return QStringLiteral("WriteFingerTemplateText");
    case WireOp::SetEnrollDataStr: return QStringLiteral("SetEnrollDataStr");
    case WireOp::CaptureFingerImage: return QStringLiteral("CaptureFingerImage");
    case WireOp::UpdateFirmware: return QStringLiteral("UpdateFirmware");
    case WireOp::StartEnroll: return QStringLiteral("StartEnroll");
    case WireOp::StartVerify: return QStringLiteral("StartVerify");
    case WireOp::StartIdentify: return QStringLiteral("StartIdentify");
    case WireOp::CancelOperation: return QStringLiteral("CancelOperation");
    case WireOp::BackupData: return QStringLiteral("BackupData");
    case WireOp::RestoreData: return QStringLiteral("RestoreData");
    case WireOp::WriteLCD: return QStringLiteral("WriteLCD");
    case WireOp::ClearLCD: return QStringLiteral("ClearLCD");
    case WireOp::Beep: return QStringLiteral("Beep");
    case WireOp::PlayVoice: return QStringLiteral("PlayVoice");
    case WireOp::PlayVoiceByIndex: return QStringLiteral("PlayVoiceByIndex");
    case WireOp::EnableDefaultLCD: return QStringLiteral("EnableDefaultLCD");
    case WireOp::LoadNewLogs: return QStringLiteral("LoadNewLogs");
    // The emulator's own codes are named as well, though a real terminal answers them with
    // Refused.
    case WireOp::SimFinger: return QStringLiteral("SimFinger");
    case WireOp::SimPunch: return QStringLiteral("SimPunch");
    }
    // Codes with no case land here, for example 0x05, between PutChunk and SetDeviceEnabled, or
    // 0x40, between LoadNewLogs and SimFinger; they get a null QString, which isEmpty reports as
    // empty.
    return QString();
}
