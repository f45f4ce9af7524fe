#pragma once

#include "device/press.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

// Module-wide settings and commands. Builders: `ss` is the station byte as two-digit hex;
// list writes take the list position, the station address write the 16-bit value.
// Replies: kinds StationAddress and Id by unsignedText, ModuleTemperature by temperatureText
// (device/registerio.h); the others below.
namespace device
{

// Entries of the baud, parity and stop-bit lists, in code order.
QStringList moduleBaudEntries();
QStringList parityEntries();
QStringList stopBitsEntries();

// The baud list never keeps 43000 selected (the PC side cannot use it): position 8 becomes
// 5 ("9600"), every other position stays. Applies to user choices and to decoded replies.
int applyBaud43000Rule(int position);

QString readStationAddress(const QString &ss);
QString readBaud(const QString &ss);
QString readModuleTemperature(const QString &ss);
QString readId(const QString &ss);
QString readStopBits(const QString &ss);
QString readParity(const QString &ss);
QString readDigitalInputs(const QString &ss);

QString writeStationAddress(const QString &ss, std::uint16_t address);
QString writeBaud(const QString &ss, int position);
QString writeStopBits(const QString &ss, int position);
QString writeParity(const QString &ss, int position);

QString restart(const QString &ss);
// Answered by an echo only within 2 s of power-up; check the echo with resetMessage.
QString commReset(const QString &ss);

// The buttons. Reads check nothing: kind, then the read-in-progress mark (a blank " " in
// fhGPRSaddr and random_ID, empty text in NtcTemp, no selection in a list, the button-face
// colour on the lamps).
Press pressReadStationAddress();    // Command20
Press pressReadBaud();              // Command7
Press pressReadModuleTemperature(); // Command25
Press pressReadId();                // Command58
Press pressReadStopBits();          // Command65
Press pressReadParity();            // Command57
Press pressReadDigitalInputs();     // Command18
// `position` is the list's current index: none gives "请先选择" and leaves CmdType alone.
Press pressWriteBaud(int position);     // Command6 (43000 is written as 9600)
Press pressWriteStopBits(int position); // Command64
Press pressWriteParity(int position);   // Command60
// CmdType 0, then the address must be 0..65535.
Press pressWriteStationAddress(const QString &text); // Command21
Press pressRestart();                                // Command59, CmdType 0
Press pressCommReset();                              // Command83, CmdType CommReset

// Kinds BaudRate, StopBits, Parity: list positions from byte 4; none for a code the list
// lacks. The baud position has the 43000 rule applied.
std::optional<int> baudPosition(const QByteArray &reply);
std::optional<int> stopBitsPosition(const QByteArray &reply);
std::optional<int> parityPosition(const QByteArray &reply);
// The same decoders for a register value read any other way (a block read, a profile): every
// front end shows what the form's list would select, 43000 rule included.
std::optional<int> baudPositionOf(std::uint16_t value);
std::optional<int> stopBitsPositionOf(std::uint16_t value);
std::optional<int> parityPositionOf(std::uint16_t value);
// The rate of a baud register as the form's list shows it (9600 for the code of 43000); none
// for a code that names no rate (不支持) or that the list lacks.
std::optional<int> moduleBaudRate(std::uint16_t value);

// Kind DigitalInputs: inputs 1..4 from bits 0..3 of byte 4; true when the input is set.
std::optional<std::array<bool, 4>> inputStates(const QByteArray &reply);
std::array<bool, 4> inputStatesOf(std::uint16_t value);

// Lamp fills, as plain values so that this library stays free of the GUI.
struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};
inline constexpr Rgb kLampInitial{0x40, 0x40, 0x40}; // before any read
inline constexpr Rgb kLampSet{0xFF, 0x00, 0x00};
inline constexpr Rgb kLampClear{0x00, 0x00, 0x00};
inline constexpr Rgb lampColour(bool inputSet)
{
    return inputSet ? kLampSet : kLampClear;
}
// The fills of IOIN1..IOIN4 for a digital-input reply.
std::optional<std::array<Rgb, 4>> lampColours(const QByteArray &reply);

// Kind CommReset: true when the echo's value (bytes 4, 5) is the reset key the request sent.
bool resetConfirmed(const QByteArray &reply);
// The message to show for such a reply ("复位成功"), none for any other.
std::optional<QString> resetMessage(const QByteArray &reply);
// What an exception to the reset means: past its 2 s after power-up the module refuses the
// command with exception 02 ("只在模块上电后 2 秒内有效"); none for any other code.
std::optional<QString> resetExceptionMeaning(int exceptionCode);

} // namespace device
