#pragma once

#include <QStringList>
#include <QVector>
#include <cstdint>

// Line-setting tables: each setting as the text a list shows and the code the serial layer
// takes. Rows are searched in table order. The tables are constant from the start.
namespace Global
{

extern const QStringList BaudNames;
extern const QVector<std::int16_t> BaudCodes;
extern const QStringList ParityNames;
extern const QVector<std::int16_t> ParityCodes;
extern const QStringList DataBitsNames;
extern const QVector<std::int16_t> DataBitsCodes;
extern const QStringList StopBitsNames;
extern const QVector<std::int16_t> StopBitsCodes;

// Nothing left to fill: kept so that every caller's first step still reads as it always did.
void InitPortTables();

// Code of the first row whose rate equals Baudrate, or -1.
std::int32_t GetBaudCode(std::int32_t Baudrate);

// The rate in bit/s of a baud code, or -1 for a code that is not in the table.
std::int32_t BaudRateOfCode(std::int32_t code);

} // namespace Global
