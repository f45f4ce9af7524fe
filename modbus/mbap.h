#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

// Modbus TCP framing: the MBAP header (transaction identifier, protocol identifier 0, length of
// what follows, unit identifier) before the PDU, and no CRC. The tool speaks RTU above the
// line; these turn a frame from one form into the other.
namespace modbus::mbap
{

inline constexpr int kHeaderSize = 7; // up to and including the unit identifier
// The length field counts the unit identifier and the PDU: a PDU is at most 253 bytes.
inline constexpr int kMinLength = 2;
inline constexpr int kMaxLength = 254;
inline constexpr int kMaxAdu = 6 + kMaxLength;
inline constexpr std::uint16_t kProtocol = 0;

struct Header {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint16_t length = 0;
    std::uint8_t unit = 0;
};

// The ADU of an RTU frame (station, PDU, CRC): none when the frame is too short or its CRC
// is wrong, since no such frame can be meant for the line.
std::optional<QByteArray> fromRtu(const QByteArray &rtu, std::uint16_t transaction);
// The RTU frame of an ADU's unit and PDU, with its CRC; what is shorter than a header is
// handed back as it is.
QByteArray toRtu(const QByteArray &adu);

std::optional<Header> header(const QByteArray &bytes);

// How many bytes of `stream` the first ADU takes: 0 while its header or body is still
// incomplete; -1 when its length field is impossible, so that the stream cannot be framed.
int aduSize(const QByteArray &stream);

// The PDU's length as its function says it must be (a read's byte count, a write's fixed
// reply, an exception's code); none for a function whose length the PDU does not tell.
std::optional<int> expectedPduLength(const QByteArray &pdu);

} // namespace modbus::mbap
