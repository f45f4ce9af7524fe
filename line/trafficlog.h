#pragma once

#include "line/history.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

// The saved form of the timed traffic history, one line per frame:
//   2026-12-31 12:34:56.789  TX  01 03 00 28 00 01 04 02  读 CH1 实时温度
//   2026-12-31 12:34:56.832  RX  01 03 02 00 EB F9 CB (+43 ms)  CH1 实时温度 = 23.5 ℃
//   2026-12-31 12:34:57.563  --  无应答 (等待 731 ms)
// The meanings come from whoever knows the device, handed in as functions; this folder
// knows frames, not registers.
namespace modbus
{

struct FrameDescriber {
    std::function<QString(const QByteArray &request)> request;
    std::function<QString(const QByteArray &request, const QByteArray &reply)> reply;
};

// A line that is no frame: a no-reply, or bytes that were no frame (noise, dropped).
bool isRemark(const TrafficEntry &entry);
// What such a line says; empty for a frame.
QString remarkText(const TrafficEntry &entry);
// A frame's meaning: a sent one by itself, a received one read against `request`, the frame
// sent before it.
QString frameMeaning(const TrafficEntry &entry, const QByteArray &request,
                     const FrameDescriber &describe);

// Every sender's lines but the form's buttons' carry its mark.
QString trafficLine(const TrafficEntry &entry, const QString &meaning);

// Every entry as its line, each received frame read against the request sent before it.
QStringList trafficLog(const std::deque<TrafficEntry> &entries, const FrameDescriber &describe);

} // namespace modbus
