#pragma once

#include "device/profile.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

// The commissioning record of a read, a write or a batch: CSV files and HTML pages (for the
// PDF). Its labels are in the chosen language: it is for people to read and sign.
namespace device
{

// A channel of the loop check: what the module measured when the record was taken.
enum class LoopState {
    Normal,  // 正常
    Open,    // 开路: the sensor-fault mark -2048
    NoReply, // 无应答: the module did not give the value
};
struct LoopChannel {
    bool enabled = true; // unknown enable counts as enabled: its reading is shown
    std::optional<std::int16_t> temperature; // tenths of a degree
    std::optional<std::uint16_t> resistance; // as the module reports it
    LoopState state = LoopState::NoReply;
};
struct LoopCheck {
    bool taken = false; // a record without one says so
    std::array<LoopChannel, reg::kChannelCount> channels{};
    std::optional<std::array<bool, 4>> inputs; // the four digital inputs; none: not read
};
// The state of a channel from its temperature reading (none: not read).
LoopState loopState(std::optional<std::int16_t> temperature);
QString loopStateText(LoopState state);
// "IN1=1 IN2=0 IN3=0 IN4=1" style, in the chosen language; "无应答" when not read.
QString inputsText(const std::optional<std::array<bool, 4>> &inputs);

// Where and by whom; kept in the settings section "Record".
struct RecordSite {
    QString site;
    QString cabinet;
    QString operatorName;
};

// A tag per station and channel (0..7), from a CSV of station,channel,tag.
class TagTable
{
public:
    QString tag(int station, int channel) const { return m_tags.value({station, channel}); }
    void set(int station, int channel, const QString &tag);
    bool isEmpty() const { return m_tags.isEmpty(); }
    int size() const { return int(m_tags.size()); }
    // station, channel (1..8), tag; the channel is counted from 1 as the module's labels are.
    QByteArray toCsv() const;
    std::array<QString, reg::kChannelCount> stationTags(int station) const;
    QMap<QPair<int, int>, QString> entries() const { return m_tags; }

private:
    QMap<QPair<int, int>, QString> m_tags;
};
struct TagParse {
    std::optional<TagTable> table;
    QStringList errors; // each bad line with its number: "第3行: 通道必须是1到8"
};
// A UTF-8 CSV (byte order mark allowed), one "station,channel,tag" a line; a first line
// "station,channel,tag" (or its translation) is a heading; empty lines are skipped.
TagParse parseTags(const QByteArray &csv);

// What became of one station of a batch.
enum class StationOutcome {
    Verified, // written and read back as written
    Differs,  // written, but some values read back otherwise
    Refused,  // the module refused a value (exception)
    NoReply,  // not one answer
    Failed,   // stopped on the way (a wrong reply, a reply that went missing)
    LineLost, // the port went away
    Cancelled,
    NotRun, // the batch ended before it
};
QString stationOutcomeText(StationOutcome outcome);
// The CSV's and JSON's token: "verified", "differs" ...
QString stationOutcomeKey(StationOutcome outcome);

struct Record {
    QDateTime when;
    QString title;   // "读取记录", "写入与校验记录"
    QString port;    // "COM1 9600 8N1", for people
    QString version; // the tool's
    RecordSite site;
    std::array<QString, reg::kChannelCount> tags{};
    int station = -1; // asked at; -1: the station register read tells
    Snapshot values;
    std::array<bool, kCellCount> verified{}; // by cellIndex
    LoopCheck loop;
    // On a batch page: the station's outcome and the values that differ.
    std::optional<StationOutcome> outcome;
    QStringList differences;
    QString error;
};

// Date and time as "2026-12-31 13:05:00.000" and its offset from UTC as "+08:00".
QString recordDateTime(const QDateTime &when);
QString recordUtcOffset(const QDateTime &when);

// The heading lines (title, module, station, date, time zone, tool, port, site, cabinet,
// operator), then one line per cell: 参数, 通道, 位号, 值, 原始值, 校验 ("已校验" or empty), then
// the loop check and the inputs. UTF-8 with a byte-order mark, so spreadsheets read it.
QByteArray recordCsv(const Record &record);
// The record as one HTML page (for QTextDocument): heading, the table with a column per
// channel and the module part, each cell with "已校验" where verified, the loop check.
QString recordHtml(const Record &record);

struct BatchRecord {
    QDateTime when;
    QString title; // "批量写入记录"
    QString profileName;
    QString port;
    QString version;
    RecordSite site;
    std::vector<Record> stations; // one per listed station, each with its outcome
};
// One row per station: station, ID, outcome, verified, differing, loop check per channel.
QByteArray batchRecordCsv(const BatchRecord &batch);
// The summary page: heading and one row per station.
QString batchSummaryHtml(const BatchRecord &batch);

} // namespace device
