#pragma once

#include "device/record.h"

#include <QString>

class QCoreApplication;

// The record's PDF pages as the module tqm5516-pdf, so that the command-line program links no
// Qt Gui and loads it only for a PDF record. Both sides are built from this header together.
namespace device::pdfmodule
{

inline constexpr char kName[] = "tqm5516-pdf";

// A QGuiApplication (fonts for the pages), offscreen where QT_QPA_PLATFORM is not set. `argc`
// must outlive it.
inline constexpr char kMakeApplication[] = "tqm_pdf_make_application";
using MakeApplication = QCoreApplication *(*)(int *argc, char **argv);

// writeBatchRecordPdf: written whole or not at all, the path and the reason in *error.
inline constexpr char kWriteBatchRecord[] = "tqm_pdf_write_batch_record";
using WriteBatchRecord = bool (*)(const BatchRecord *batch, const QString *path, QString *error);

} // namespace device::pdfmodule
