#pragma once

#include <QString>

// A PDF as a reader without the tool sees it (poppler's pdftotext and pdfinfo).
namespace testsupport
{

// The text, pages apart by form feeds; ideographs poppler names by their radicals' code points
// fold back to the ideograph (nothing else is folded: the full-width colon stays). Empty when
// poppler cannot read the file.
QString pdfText(const QString &path);
// The number of pages, or -1 when poppler cannot read the file.
int pdfPages(const QString &path);

} // namespace testsupport
