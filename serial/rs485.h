#pragma once

#include "serial/rs485request.h"

#include <QString>

// Asks the driver of an open serial device to drive the RS-485 transmitter enable itself
// (Linux: the TIOCSRS485 request). False, with the system's reason, where the driver cannot:
// a pseudo-terminal, many USB adapters, any system without the request.
bool applyRs485(int fd, const Rs485Request &request, QString *reason);

// What the user is told, once, when the driver refuses: the port works on as before.
QString rs485RefusedText(int port, const QString &device, const QString &reason);
