#pragma once

#include "device/profile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>

// The commissioning record of a read or a write: a CSV file and an HTML page (for the PDF).
namespace device
{

struct Record {
    QDateTime when;
    QString title; // "读取记录", "写入与校验记录"
    QString port;  // "COM1 9600 8N1", for people
    Snapshot values;
    std::array<bool, kCellCount> verified{}; // by cellIndex
};

// One line per cell: 参数, 通道, 值, 原始值, 校验 ("已校验" or empty); the heading lines name the
// module ID, station, date and time. In the tool's language, as the PDF; UTF-8 with a
// byte-order mark, so spreadsheets read it.
QByteArray recordCsv(const Record &record);
// The record as one HTML page (for QTextDocument): heading, then the table with a column per
// channel and the module part, each cell with "已校验" where verified.
QString recordHtml(const Record &record);

} // namespace device
