/*
 * Maps baud rates to codes and back through pairs of parallel tables, where a name and its code
 * share an index. Rows must therefore be added, removed or moved in both tables of a pair
 * together.
 */
#include "serial/global.h"

namespace Global
{

const QStringList BaudNames = {"50",    "75",    "110",    "134",    "150",    "300",   "600",
                               "1200",  "1800",  "2400",   "4800",   "7200",   "9600",  "19200",
                               "38400", "57600", "115200", "230400", "460800", "921600"};
const QVector<std::int16_t> BaudCodes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                         10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
const QStringList ParityNames = {"None", "Even", "Odd", "Mark", "Space"};
// Not in ascending order: Even is 24 and Odd is 8. Parity, data bits and stop bits codes share no
// bits, so 8 data bits, Even and 1 stop bit combine to 3 + 24 + 0 = 27.
const QVector<std::int16_t> ParityCodes = {0, 24, 8, 40, 56};
const QStringList DataBitsNames = {"5", "6", "7", "8"};
const QVector<std::int16_t> DataBitsCodes = {0, 1, 2, 3};
const QStringList StopBitsNames = {"1", "2"};
const QVector<std::int16_t> StopBitsCodes = {0, 4};

void InitPortTables() {}

// 9600 matches row 12 and gives code 12.
std::int32_t GetBaudCode(std::int32_t Baudrate)
{
    for (qsizetype i = 0; i < BaudNames.size(); ++i) {
        if (BaudNames.at(i).toLongLong() == Baudrate)
            return BaudCodes.at(i);
    }
    return -1;
}

std::int32_t BaudRateOfCode(std::int32_t code)
{
    for (qsizetype i = 0; i < BaudCodes.size(); ++i) {
        if (BaudCodes.at(i) == code)
            return BaudNames.at(i).toInt();
    }
    return -1;
}

} // namespace Global
