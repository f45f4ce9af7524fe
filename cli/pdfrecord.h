#pragma once

#include "cli/invocation.h"
#include "device/pdfmodule.h"
#include "device/record.h"

#include <QString>

// The record's PDF pages, from the module tqm5516-pdf: the program links no Qt Gui and looks
// for the module only when a command asks for a PDF record.
namespace cli
{

// Whether the run writes a PDF record (apply --stations ... --record FILE.pdf).
bool wantsPdfRecord(const Invocation &invocation);

// What makes the application object that can draw text, once the module is there with every
// function the program calls; else null, with the reason (which file, where it was looked for)
// in *why. Called with an application object, its maker called once that one is gone.
device::pdfmodule::MakeApplication pdfApplicationMaker(QString *why);

// The batch's record as PDF pages; false with the reason in *error.
bool writeBatchRecordPdf(const device::BatchRecord &batch, const QString &path, QString *error);

} // namespace cli
