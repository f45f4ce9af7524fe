#pragma once

#include <QStringList>
#include <QVector>
#include <cstdint>

// Line-setting tables: each setting as the text a list shows and the code the serial layer
// takes. Rows are searched in table order.
namespace Global
{

extern QStringList BaudNames;
extern QVector<std::int16_t> BaudCodes;
extern QStringList ParityNames;
extern QVector<std::int16_t> ParityCodes;
extern QStringList DataBitsNames;
extern QVector<std::int16_t> DataBitsCodes;
extern QStringList StopBitsNames;
extern QVector<std::int16_t> StopBitsCodes;

// Fills the tables; only the first call does anything.
void InitPortTables();

// Code of the first row whose rate equals Baudrate, or -1.
std::int32_t GetBaudCode(std::int32_t Baudrate);

// The rate in bit/s of a baud code, or -1 for a code that is not in the table.
std::int32_t BaudRateOfCode(std::int32_t code);

} // namespace Global
