#pragma once

#include "device/parameters.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// What one run of tqm5516-cli was asked to do, checked before anything is opened or sent.
namespace cli
{

enum ExitCode : int {
    kDone = 0,
    // An exception reply, replies of several modules at once, or a value that did not verify.
    kModuleRefused = 1,
    kBadUsage = 2, // also a value the checks refuse: nothing was sent
    kPortFailed = 3,
    kNoReply = 4,
};

enum class Command {
    Read,
    Write,
    Restart,
    Reset,
    Dump,
    Apply,
    Compare,
    Poll,
    Scan,
    Detect,
    Ports,
    Assign,
    Calibrate
};

struct LineOptions {
    QString port;     // "COM3" or a device path; empty when not given
    int baud = 9600;  // bit/s
    int parity = 0;   // the port object's order: 0 none, 1 odd, 2 even
    int stopBits = 1; // 1 or 2
    std::uint8_t station = 1;
    std::optional<std::chrono::milliseconds> replyMargin;
    bool json = false;
};

struct Invocation {
    LineOptions line;
    Command command = Command::Read;
    // read / write
    device::Param param = device::Param::Temperature;
    std::uint16_t value = 0;   // write: the register pattern
    std::vector<int> channels; // 0..7, in the order given; all eight when none was given
    bool allChannels = true;
    // dump / apply / compare
    QString file;
    bool withLineSettings = false;
    // apply --stations: the profile's channel settings to each, never the line settings
    std::vector<int> stations;
    bool stopOnError = false;
    QString recordPath; // --record: the batch's record, PDF or CSV
    QString tagsPath;   // --tags: station,channel,tag
    // poll (several stations with --stations)
    std::chrono::milliseconds period{1000};
    std::optional<int> count;
    QString csvPath;
    bool quiet = false; // no row per cycle; a station's silence told when it starts and ends
    // poll --mqtt
    QString mqttUrl;
    QString mqttCredentials; // the file's path
    QString mqttCa;
    QString mqttQueue;                    // empty: below the user's data folder
    std::optional<qint64> mqttQueueBytes; // none: the setting Mqtt/QueueLimitMB, else 500 MB
    // scan
    int fromStation = 1;
    int toStation = 247;
    // assign: the new station and, when given, the module's new line settings (the port opens
    // at a new module's factory settings, 9600 bit/s 8N1)
    int newStation = 1;
    std::optional<int> newBaudCode;
    std::optional<int> newParityCode;
    std::optional<int> newStopCode;
    // calibrate: the channel (0..7) in `channels`, the reference in degrees
    double reference = 0;
    int reads = 10;
};

struct ParseResult {
    std::optional<Invocation> invocation;
    QString error;  // bad usage: one line for standard error
    QString output; // --help / --version text; exit 0
};

ParseResult parseArguments(const QStringList &arguments);
QString helpText();

} // namespace cli
