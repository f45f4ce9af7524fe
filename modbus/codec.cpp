/*
 * Converts between spaced hex text and bytes, and computes and checks the CRC of a frame. For a
 * request, buildFrame() parses the text, runs the CRC over the parsed bytes and appends it low
 * byte first; CheckCRC() recomputes it the same way over a received frame. Both go through
 * GetCRC() to crc16(), so the two directions agree on range and byte order. The functions keep no
 * state.
 */
#include "modbus/codec.h"

#include <QStringList>
#include <algorithm>

namespace codec
{

namespace
{

int hexDigit(QChar c)
{
    // Compared by code unit, so that only ASCII digits and letters pass; digits of other scripts
    // give -1.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Used instead of QString::trimmed(), which would also remove tabs and line ends. Here those stay
// in the token and make it invalid.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

std::optional<QByteArray> GetByteArrForHexString(const QString &inHexString,
                                                 const QString &Delimiter)
{
    const QString text = trimBlanks(inHexString);
    if (text.isEmpty() || Delimiter.isEmpty())
        return std::nullopt;
    // Empty parts are kept so that a doubled delimiter shows up as an empty token and fails,
    // instead of being skipped.
    const QStringList tokens = text.split(Delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
    QByteArray bytes;
    bytes.reserve(tokens.size());
    for (const QString &token : tokens) {
        if (token.isEmpty())
            return std::nullopt;
        // "00FF" passes with 255, while "100" goes 1, 16, 256 and fails at its third digit.
        int value = 0;
        for (QChar c : token) {
            const int digit = hexDigit(c);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
            if (value > 0xFF) // leading zeros keep the value small, so this bounds long tokens
                return std::nullopt;
        }
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

QString GetHEXString(const QByteArray &bData)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString text;
    if (bData.isEmpty())
        return text;
    text.reserve(bData.size() * 3 - 1);
    for (qsizetype i = 0; i < bData.size(); ++i) {
        // Through unsigned, because a plain char may be negative from 0x80 up and byte >> 4 would
        // then index before the table.
        const auto byte = static_cast<std::uint8_t>(bData.at(i));
        if (i > 0)
            text.append(u' ');
        text.append(QLatin1Char(digits[byte >> 4]));
        text.append(QLatin1Char(digits[byte & 0x0F]));
    }
    return text;
}

std::uint16_t crc16(const char *data, qsizetype count)
{
    // The start value is also the result for a count of 0.
    std::uint16_t crc = 0xFFFF;
    for (qsizetype i = 0; i < count; ++i) {
        crc ^= static_cast<std::uint8_t>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

void GetCRC(const QByteArray &Data, int Nums, std::uint8_t &crcL, std::uint8_t &crcH)
{
    const qsizetype count = std::clamp<qsizetype>(Nums, 0, Data.size());
    const std::uint16_t crc = crc16(Data.constData(), count);
    // For the bytes 01 03 00 00 00 01 the CRC is 0x0A84, so crcL is 84 and crcH is 0A, and the
    // frame ends in 84 0A.
    crcL = static_cast<std::uint8_t>(crc & 0xFF);
    crcH = static_cast<std::uint8_t>(crc >> 8);
}

bool CheckCRC(const QByteArray &Data, int Nums)
{
    // The shortest frame accepted is one byte and its CRC; this also keeps the indexes Nums - 2
    // and Nums - 1 inside Data.
    if (Nums < 3 || Nums > Data.size())
        return false;
    std::uint8_t crcL = 0;
    std::uint8_t crcH = 0;
    GetCRC(Data, Nums - 2, crcL, crcH);
    return static_cast<std::uint8_t>(Data.at(Nums - 2)) == crcL &&
           static_cast<std::uint8_t>(Data.at(Nums - 1)) == crcH;
}

QString twoDigitHex(qint64 number)
{
    // The mask wraps: 300 gives "2C" and -1 gives "FF".
    return GetHEXString(QByteArray(1, static_cast<char>(number & 0xFF)));
}

std::optional<QByteArray> buildFrame(const QString &requestText)
{
    std::optional<QByteArray> frame = GetByteArrForHexString(requestText, QStringLiteral(" "));
    if (!frame)
        return std::nullopt;
    const qsizetype n = frame->size();
    std::uint8_t crcL = 0;
    std::uint8_t crcH = 0;
    GetCRC(*frame, static_cast<int>(n), crcL, crcH);
    frame->append(static_cast<char>(crcL));
    frame->append(static_cast<char>(crcH));
    return frame;
}

} // namespace codec
