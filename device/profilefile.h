#pragma once

#include "device/profile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// The profile file: JSON of a fixed form, written in the order people read it and read back
// strictly, so that a file either is a profile or is told apart with the reason.
namespace device
{

inline constexpr const char *kProfileFormat = "tqm5516-profile";
inline constexpr int kProfileVersion = 1;
// A profile is a few kilobytes; anything much larger is not one and is not read into memory.
inline constexpr qint64 kProfileFileLimit = 1 << 20;

// The whole file: format, version, "saved" (ISO 8601 with the offset), module, channels.
QByteArray profileToJson(const Profile &profile, const QDateTime &saved);

struct ProfileParse {
    std::optional<Profile> profile;
    QString error; // for people, naming the fault; empty when there is a profile
};
// Strict: another JSON, a key given twice in one object, another format or version, a missing
// or unknown key, a value out of range or not a whole number, not exactly channels 1..8 once
// each: no profile, and the error names the first fault.
ProfileParse parseProfile(const QByteArray &json);

} // namespace device
