#include "device/moduleparams.h"

#include "device/inputs.h"
#include "device/registerio.h"
#include "device/registers.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace device
{

namespace
{

using detail::refuse;
using detail::selected;
using detail::send;

constexpr int kBaudCount = static_cast<int>(reg::kModuleBaudRates.size());
constexpr int kParityCount = static_cast<int>(reg::kParityNames.size());
constexpr int kStopBitsCount = static_cast<int>(reg::kStopBitsNames.size());
// Illegal data address: the reset register takes no write once the window has passed.
constexpr int kResetTooLateException = 0x02;

QString listWrite(const QString &ss, std::uint16_t address, int position, int count)
{
    Q_ASSERT_X(position >= 0 && position < count, "device", "position outside its list");
    Q_UNUSED(count);
    return writeRegister(ss, address, static_cast<std::uint16_t>(position));
}

Press read(int kind, QString (*build)(const QString &))
{
    return send(kind, true, build);
}

} // namespace

QStringList moduleBaudEntries()
{
    QStringList list;
    for (const int rate : reg::kModuleBaudRates)
        list << (rate == 0 ? QCoreApplication::translate("device", reg::kUnsupportedBaud)
                           : QString::number(rate));
    return list;
}

QStringList parityEntries()
{
    return listEntries(reg::kParityNames);
}

QStringList stopBitsEntries()
{
    return listEntries(reg::kStopBitsNames);
}

int applyBaud43000Rule(int position)
{
    return position == reg::kModuleBaud43000Code ? reg::kModuleBaud9600Code : position;
}

QString readStationAddress(const QString &ss)
{
    return readRegister(ss, reg::kStationAddress);
}

QString readBaud(const QString &ss)
{
    return readRegister(ss, reg::kBaudCode);
}

QString readModuleTemperature(const QString &ss)
{
    return readRegister(ss, reg::kModuleTemperature);
}

QString readId(const QString &ss)
{
    return readRegister(ss, reg::kId);
}

QString readStopBits(const QString &ss)
{
    return readRegister(ss, reg::kStopBitsCode);
}

QString readParity(const QString &ss)
{
    return readRegister(ss, reg::kParityCode);
}

QString readDigitalInputs(const QString &ss)
{
    return readRegister(ss, reg::kDigitalInputs);
}

QString writeStationAddress(const QString &ss, std::uint16_t address)
{
    return writeRegister(ss, reg::kStationAddress, address);
}

QString writeBaud(const QString &ss, int position)
{
    return listWrite(ss, reg::kBaudCode, position, kBaudCount);
}

QString writeStopBits(const QString &ss, int position)
{
    return listWrite(ss, reg::kStopBitsCode, position, kStopBitsCount);
}

QString writeParity(const QString &ss, int position)
{
    return listWrite(ss, reg::kParityCode, position, kParityCount);
}

QString restart(const QString &ss)
{
    return writeRegister(ss, reg::kRestart, reg::kRestartKey);
}

QString commReset(const QString &ss)
{
    return writeRegister(ss, reg::kCommReset, reg::kResetKey);
}

Press pressReadStationAddress()
{
    return read(reg::kind::StationAddress, &readStationAddress);
}

Press pressReadBaud()
{
    return read(reg::kind::BaudRate, &readBaud);
}

Press pressReadModuleTemperature()
{
    return read(reg::kind::ModuleTemperature, &readModuleTemperature);
}

Press pressReadId()
{
    return read(reg::kind::Id, &readId);
}

Press pressReadStopBits()
{
    return read(reg::kind::StopBits, &readStopBits);
}

Press pressReadParity()
{
    return read(reg::kind::Parity, &readParity);
}

Press pressReadDigitalInputs()
{
    return read(reg::kind::DigitalInputs, &readDigitalInputs);
}

Press pressWriteBaud(int position)
{
    // The list never holds 43000 selected, so its code never goes on the line.
    return detail::positionWrite(applyBaud43000Rule(position), kBaudCount, std::nullopt,
                                 noSelectionMessage(), &writeBaud);
}

Press pressWriteStopBits(int position)
{
    return detail::positionWrite(position, kStopBitsCount, std::nullopt, noSelectionMessage(),
                                 &writeStopBits);
}

Press pressWriteParity(int position)
{
    return detail::positionWrite(position, kParityCount, std::nullopt, noSelectionMessage(),
                                 &writeParity);
}

Press pressWriteStationAddress(const QString &text)
{
    const ParsedValue address = parseStationAddress(text);
    if (!address)
        return refuse(reg::kind::Write, false, address.error);
    return send(reg::kind::Write, false,
                [a = *address](const QString &ss) { return writeStationAddress(ss, a); });
}

Press pressRestart()
{
    return send(reg::kind::Write, false, &restart);
}

Press pressCommReset()
{
    return send(reg::kind::CommReset, false, &commReset);
}

std::optional<int> baudPosition(const QByteArray &reply)
{
    if (const auto value = unsignedValue(reply))
        return baudPositionOf(*value);
    return std::nullopt;
}

std::optional<int> stopBitsPosition(const QByteArray &reply)
{
    return listPosition(reply, kStopBitsCount);
}

std::optional<int> parityPosition(const QByteArray &reply)
{
    return listPosition(reply, kParityCount);
}

std::optional<int> baudPositionOf(std::uint16_t value)
{
    if (const auto position = listPositionOf(value, kBaudCount))
        return applyBaud43000Rule(*position);
    return std::nullopt;
}

std::optional<int> stopBitsPositionOf(std::uint16_t value)
{
    return listPositionOf(value, kStopBitsCount);
}

std::optional<int> parityPositionOf(std::uint16_t value)
{
    return listPositionOf(value, kParityCount);
}

std::optional<int> moduleBaudRate(std::uint16_t value)
{
    const std::optional<int> position = baudPositionOf(value);
    if (!position || reg::kModuleBaudRates[static_cast<std::size_t>(*position)] == 0)
        return std::nullopt;
    return reg::kModuleBaudRates[static_cast<std::size_t>(*position)];
}

std::optional<std::array<bool, 4>> inputStates(const QByteArray &reply)
{
    if (const auto value = unsignedValue(reply))
        return inputStatesOf(*value);
    return std::nullopt;
}

std::array<bool, 4> inputStatesOf(std::uint16_t value)
{
    std::array<bool, 4> states{};
    for (std::size_t i = 0; i < states.size(); ++i)
        states[i] = (value >> i) & 1;
    return states;
}

std::optional<std::array<Rgb, 4>> lampColours(const QByteArray &reply)
{
    const auto states = inputStates(reply);
    if (!states)
        return std::nullopt;
    std::array<Rgb, 4> fills{};
    for (std::size_t i = 0; i < fills.size(); ++i)
        fills[i] = lampColour((*states)[i]);
    return fills;
}

bool resetConfirmed(const QByteArray &reply)
{
    const auto high = replyByte(reply, 4);
    const auto low = replyByte(reply, 5);
    return high && low && *high == (reg::kResetKey >> 8) && *low == (reg::kResetKey & 0xFF);
}

std::optional<QString> resetMessage(const QByteArray &reply)
{
    if (!resetConfirmed(reply))
        return std::nullopt;
    return QCoreApplication::translate("device", "复位成功");
}

std::optional<QString> resetExceptionMeaning(int exceptionCode)
{
    if (exceptionCode != kResetTooLateException)
        return std::nullopt;
    return QCoreApplication::translate("device", "只在模块上电后 2 秒内有效");
}

} // namespace device
