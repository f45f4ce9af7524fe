#pragma once

#include "device/record.h"

#include <QString>

// The commissioning record as PDF pages, for the window and the command-line program. Needs a
// QGuiApplication (fonts); the offscreen platform serves where there is no display.
namespace device
{

// Written whole or not at all; `error` gets the path and the system's reason.
bool writeRecordPdf(const Record &record, const QString &path, QString *error);
// A page per module, then the summary page.
bool writeBatchRecordPdf(const BatchRecord &batch, const QString &path, QString *error);

} // namespace device
