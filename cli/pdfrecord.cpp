/*
 * Decides whether a run needs the PDF module and finds its functions by name at run time, so that
 * a failed lookup gives null or false with a reason.
 */
#include "cli/pdfrecord.h"

#include "base/extension.h"
#include "device/pdfmodule.h"

namespace cli
{

bool wantsPdfRecord(const Invocation &invocation)
{
    // The suffix is compared without case, so "Batch.PDF" counts.
    return invocation.command == Command::Apply && !invocation.stations.empty() &&
           invocation.recordPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

device::pdfmodule::MakeApplication pdfApplicationMaker(QString *why)
{
    using namespace device::pdfmodule;
    // The writer is looked up too, though only the maker is returned.
    const auto make = base::extensionFunction<MakeApplication>(kName, kMakeApplication, why);
    return make && base::extensionFunction<WriteBatchRecord>(kName, kWriteBatchRecord, why)
               ? make
               : nullptr;
}

bool writeBatchRecordPdf(const device::BatchRecord &batch, const QString &path, QString *error)
{
    using namespace device::pdfmodule;
    const auto write = base::extensionFunction<WriteBatchRecord>(kName, kWriteBatchRecord, error);
    return write && write(&batch, &path, error);
}

} // namespace cli
