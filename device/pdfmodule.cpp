/*
 * Exports two functions under unmangled C names, one to make the Qt application and one to write a
 * batch record's PDF, so that a loader can find them by the name strings in the header.
 */
#include "device/pdfmodule.h"

#include "device/recordpdf.h"

#include <QGuiApplication>
#include <type_traits>

extern "C" Q_DECL_EXPORT QCoreApplication *tqm_pdf_make_application(int *argc, char **argv)
{
    // No display is needed for pages.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(*argc, argv);
}

extern "C" Q_DECL_EXPORT bool tqm_pdf_write_batch_record(const device::BatchRecord *batch,
                                                         const QString *path, QString *error)
{
    return device::writeBatchRecordPdf(*batch, *path, error);
}

// A lookup by name carries no type, so a signature that differs from the header has to fail here,
// at compile time.
static_assert(
    std::is_same_v<decltype(&tqm_pdf_make_application), device::pdfmodule::MakeApplication>);
static_assert(
    std::is_same_v<decltype(&tqm_pdf_write_batch_record), device::pdfmodule::WriteBatchRecord>);
