// Start-up registration of the report tables: the statistics fonts (the
// `sf` store and writer, the font seams of the progress pages) and the image
// tags (the image seams of the progress pages and of {IMAGE:...}).  Called
// once by the process entry, before the empty structured-option writers.
#pragma once

void RegisterReportTableHooks();
