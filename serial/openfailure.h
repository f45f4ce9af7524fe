#pragma once

#include "serial/sio.h"

#include <QString>

// Why a port did not open, for people: what to do about it. The system's own reason is added
// by the caller where there is one.
QString openFailureCause(SioErrorKind kind);
