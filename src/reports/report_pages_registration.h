// Fills the seams of the statistics pages: the page action of the run
// driver, the e-mailed view, the table export, the page links of the
// subviews and whether the page may show images.
#pragma once

void RegisterReportPages();
