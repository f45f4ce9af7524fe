#include "serial/global.h"

namespace Global
{

QStringList BaudNames;
QVector<std::int16_t> BaudCodes;
QStringList ParityNames;
QVector<std::int16_t> ParityCodes;
QStringList DataBitsNames;
QVector<std::int16_t> DataBitsCodes;
QStringList StopBitsNames;
QVector<std::int16_t> StopBitsCodes;

namespace
{
bool tablesFilled = false;
}

void InitPortTables()
{
    if (tablesFilled)
        return;
    tablesFilled = true;

    BaudNames = {"50",    "75",    "110",    "134",    "150",    "300",   "600",
                 "1200",  "1800",  "2400",   "4800",   "7200",   "9600",  "19200",
                 "38400", "57600", "115200", "230400", "460800", "921600"};
    BaudCodes.clear();
    for (std::int16_t code = 0; code < BaudNames.size(); ++code)
        BaudCodes.append(code);

    ParityNames = {"None", "Even", "Odd", "Mark", "Space"};
    ParityCodes = {0, 24, 8, 40, 56};

    DataBitsNames = {"5", "6", "7", "8"};
    DataBitsCodes = {0, 1, 2, 3};

    StopBitsNames = {"1", "2"};
    StopBitsCodes = {0, 4};
}

std::int32_t GetBaudCode(std::int32_t Baudrate)
{
    InitPortTables();
    for (qsizetype i = 0; i < BaudNames.size(); ++i) {
        if (BaudNames.at(i).toLongLong() == Baudrate)
            return BaudCodes.at(i);
    }
    return -1;
}

std::int32_t BaudRateOfCode(std::int32_t code)
{
    InitPortTables();
    for (qsizetype i = 0; i < BaudCodes.size(); ++i) {
        if (BaudCodes.at(i) == code)
            return BaudNames.at(i).toInt();
    }
    return -1;
}

} // namespace Global
