#pragma once

#include <QSettings>
#include <memory>

// The per-user settings store of the tool (application name "tqm5516").
inline constexpr char kAppSettingsName[] = "tqm5516";

inline std::unique_ptr<QSettings> openAppSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       kAppSettingsName, kAppSettingsName);
}
