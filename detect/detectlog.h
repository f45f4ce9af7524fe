#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The monitor lines that report a scan's progress.
namespace detectlog
{
QString startLine(std::int32_t port, std::int32_t rate);
QString endLine(std::int32_t port, std::int32_t rate, bool isOK);
QString receivedText(const QByteArray &bytes);
QString doneLine();
} // namespace detectlog
