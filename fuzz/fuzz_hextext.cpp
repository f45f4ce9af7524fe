// Hex text and frames: parsing, rendering and the CRC that closes a frame.
//
// Input: byte 0 chooses how the rest becomes text and which delimiter splits it; byte 1 picks
// a bit to corrupt and a count for the CRC helpers; the rest is the payload, taken both as text
// and as raw bytes.
#include "fuzz/fuzzcheck.h"
#include "modbus/codec.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Most random bytes are not hex text; this alphabet makes well-formed and nearly well-formed
// texts common.
constexpr char kAlphabet[] = "0123456789abcdefABCDEF     ,-\tgxG";

QString textOf(std::uint8_t mode, const QByteArray &payload)
{
    switch (mode & 3) {
    case 0:
        return QString::fromLatin1(payload);
    case 1:
        return QString::fromUtf8(payload);
    case 2:
        return QString(reinterpret_cast<const QChar *>(payload.constData()), payload.size() / 2);
    default: {
        QString text;
        for (char c : payload)
            text.append(
                QLatin1Char(kAlphabet[static_cast<std::uint8_t>(c) % (sizeof kAlphabet - 1)]));
        return text;
    }
    }
}

QString delimiterOf(std::uint8_t mode)
{
    static const QString delimiters[] = {
        QStringLiteral(" "),  QStringLiteral(" "), QStringLiteral(","),  QStringLiteral("  "),
        QStringLiteral(", "), QStringLiteral("-"), QStringLiteral("\t"), QString(),
    };
    return delimiters[(mode >> 2) & 7];
}

// Non-overlapping occurrences, as a split sees them.
qsizetype occurrences(const QString &text, const QString &what)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + what.size()))
        ++count;
    return count;
}

QString withoutEndBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

bool isUpperHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// The rendered form: two upper-case digits per byte, one blank between bytes, and it parses
// back to the same bytes.
void checkRendering(const QByteArray &bytes)
{
    const QString text = codec::GetHEXString(bytes);
    if (bytes.isEmpty()) {
        CHECK(text.isEmpty());
        CHECK(!codec::GetByteArrForHexString(text, QStringLiteral(" ")));
        return;
    }
    CHECK(text.size() == bytes.size() * 3 - 1);
    for (qsizetype i = 0; i < text.size(); ++i)
        CHECK(i % 3 == 2 ? text.at(i) == u' ' : isUpperHex(text.at(i)));
    const auto back = codec::GetByteArrForHexString(text, QStringLiteral(" "));
    CHECK(back && *back == bytes);
}

void checkParse(const QString &text, const QString &delimiter)
{
    const auto bytes = codec::GetByteArrForHexString(text, delimiter);
    if (delimiter.isEmpty()) {
        CHECK(!bytes);
        return;
    }
    // Blanks at both ends never matter.
    const auto padded =
        codec::GetByteArrForHexString(QStringLiteral("  ") + text + QStringLiteral(" "), delimiter);
    CHECK(padded.has_value() == bytes.has_value());
    if (!bytes)
        return;
    CHECK(*padded == *bytes);
    // One byte per token.
    CHECK(!bytes->isEmpty());
    CHECK(bytes->size() == occurrences(withoutEndBlanks(text), delimiter) + 1);
    checkRendering(*bytes);
    // Letter case does not matter, as long as the delimiter has no hex letters to change.
    const bool letterInDelimiter = std::any_of(delimiter.begin(), delimiter.end(), [](QChar c) {
        return (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    });
    if (!letterInDelimiter) {
        QString lower = text;
        for (QChar &c : lower)
            if (c >= u'A' && c <= u'F')
                c = QChar(c.unicode() + (u'a' - u'A'));
        const auto again = codec::GetByteArrForHexString(lower, delimiter);
        CHECK(again && *again == *bytes);
    }
}

void checkFrame(const QString &text, std::uint8_t aux)
{
    const auto bytes = codec::GetByteArrForHexString(text, QStringLiteral(" "));
    const auto frame = codec::buildFrame(text);
    CHECK(frame.has_value() == bytes.has_value());
    if (!frame)
        return;
    const int n = static_cast<int>(frame->size());
    CHECK(n == bytes->size() + 2);
    CHECK(frame->left(n - 2) == *bytes);
    CHECK(codec::CheckCRC(*frame, n));
    // The CRC of a frame with its own CRC appended, low byte first, is zero.
    CHECK(codec::crc16(frame->constData(), n) == 0);
    // CRC-16 finds every single-bit error.
    QByteArray corrupt = *frame;
    const int bit = aux % (n * 8);
    corrupt[bit / 8] = static_cast<char>(corrupt.at(bit / 8) ^ (1 << (bit % 8)));
    CHECK(!codec::CheckCRC(corrupt, n));
    // Fewer than three bytes never make a frame.
    CHECK(!codec::CheckCRC(*frame, aux % 3));
}

void checkHelpers(const QByteArray &payload, std::uint8_t aux)
{
    // Counts beyond both ends of the data, as a caller might pass them.
    const int counts[] = {-1 - aux, aux, static_cast<int>(payload.size()) + aux, INT32_MIN,
                          INT32_MAX};
    for (int nums : counts) {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        codec::GetCRC(payload, nums, low, high);
        const qsizetype used = nums < 0 ? 0 : std::min<qsizetype>(nums, payload.size());
        const std::uint16_t crc = codec::crc16(payload.constData(), used);
        CHECK(low == (crc & 0xFF) && high == (crc >> 8));
        const bool ok = codec::CheckCRC(payload, nums);
        if (nums < 3 || nums > payload.size())
            CHECK(!ok);
    }
    qint64 number = 0;
    std::memcpy(&number, payload.constData(), std::min<std::size_t>(sizeof number, payload.size()));
    const QString two = codec::twoDigitHex(number);
    CHECK(two.size() == 2 && isUpperHex(two.at(0)) && isUpperHex(two.at(1)));
    CHECK(two.toInt(nullptr, 16) == (number & 0xFF));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t aux = data[1];
    const QByteArray payload(reinterpret_cast<const char *>(data + 2),
                             static_cast<qsizetype>(size - 2));
    const QString text = textOf(mode, payload);

    checkParse(text, delimiterOf(mode));
    checkFrame(text, aux);
    checkRendering(payload);
    checkHelpers(payload, aux);
    return 0;
}
