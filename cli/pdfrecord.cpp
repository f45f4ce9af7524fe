#include "cli/pdfrecord.h"

#include "base/extension.h"
#include "device/pdfmodule.h"

namespace cli
{

namespace
{

template <typename Function> Function moduleFunction(const char *symbol, QString *why)
{
    return reinterpret_cast<Function>(
        base::extensionFunction(device::pdfmodule::kName, symbol, why));
}

} // namespace

bool wantsPdfRecord(const Invocation &invocation)
{
    return invocation.command == Command::Apply && !invocation.stations.empty() &&
           invocation.recordPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

device::pdfmodule::MakeApplication pdfApplicationMaker(QString *why)
{
    using namespace device::pdfmodule;
    const auto make = moduleFunction<MakeApplication>(kMakeApplication, why);
    return make && moduleFunction<WriteBatchRecord>(kWriteBatchRecord, why) ? make : nullptr;
}

bool writeBatchRecordPdf(const device::BatchRecord &batch, const QString &path, QString *error)
{
    using namespace device::pdfmodule;
    const auto write = moduleFunction<WriteBatchRecord>(kWriteBatchRecord, error);
    return write && write(&batch, &path, error);
}

} // namespace cli
