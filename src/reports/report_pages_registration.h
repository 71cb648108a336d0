// Fills the seams of the statistics pages: the page action of the run
// driver, the e-mailed view and the table export.
#pragma once

void RegisterReportPages();
