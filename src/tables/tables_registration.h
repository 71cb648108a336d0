// Start-up registration of the report tables: the statistics fonts (the
// `sf` store and writer, the font seams of the statistics and progress
// pages), the image tags (the image seams of the progress pages and of
// {IMAGE:...}), and the table writer, page links, image tags and
// instructions box that the statistics pages reach through `reportHooks`.
// Called once by the process entry, before the empty structured-option
// writers.
#pragma once

void RegisterReportTableHooks();
