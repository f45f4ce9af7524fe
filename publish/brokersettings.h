#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Where the live values go: mqtt://HOST[:PORT]/PREFIX or mqtts://..., and who the tool is there.
namespace publish
{

struct BrokerSettings {
    QString host;
    std::uint16_t port = 1883;
    bool tls = false;
    QString prefix; // topics are PREFIX/<station>/state and PREFIX/<station>/online
    QString caFile; // mqtts: the authority to trust; empty: the system's
    QString user;   // empty: anonymous
    QString password;

    // mqtt://127.0.0.1:1883/plant/line1, for messages (no credentials in it).
    QString url() const;
};

struct ParsedUrl {
    std::optional<BrokerSettings> settings;
    QString error; // why the text is no broker address, for people
};

// 1883 for mqtt://, 8883 for mqtts:// when no port is given. The prefix is required and may
// hold several levels, but no wildcard (+ #) and no empty level.
ParsedUrl parseBrokerUrl(const QString &text);

struct Credentials {
    QString user;
    QString password;
};

struct ReadCredentials {
    std::optional<Credentials> credentials;
    QString error;
};

// The first line is the user, the second the password (a line end of CR LF is one line end);
// read with base::readSmallFile's checks, so a FIFO or a device cannot stall or flood the tool.
ReadCredentials readCredentialsFile(const QString &path);

} // namespace publish
