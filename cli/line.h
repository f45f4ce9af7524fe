#pragma once

#include "cli/invocation.h"

#include <QString>
#include <optional>

class cComm;
class PortMap;

// The one port a run talks through: a COM number of the port map or a device path, opened
// without looking at the system's other devices.
namespace cli
{

struct PortChoice {
    int number = 0; // the port map's number the port object opens
    QString name;   // for messages: "COM3 (/dev/ttyUSB0)" or the path as given
};

// Points the port map at the port that `port` names. A device path, or a COM number that the
// settings pin, opens without enumerating the system's devices; only an unpinned COM number
// needs them. None when a COM number names no device (error says so).
std::optional<PortChoice> choosePort(PortMap &map, const QString &port, QString *error);

// Why the port object's last open failed, on one line: the cause and the system's reason (a
// network line's text names its host, port and reason itself).
QString openFailureReason(const cComm &comm);

// Opens the chosen port with the line options; the message on failure names the port, the
// cause and the system's reason.
bool openPort(cComm &comm, const PortChoice &choice, const LineOptions &line, QString *error);

} // namespace cli
