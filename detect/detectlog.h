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
// A scan that ran to its end; one stopped by its user (查找模块's 取消) says so instead.
QString doneLine();
QString cancelledLine();
} // namespace detectlog
