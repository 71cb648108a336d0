// Start-up registration of the help links for the lower subsystems: the
// option pages' rows of the log formats and the log filters label their
// controls with the help link of an option (logformat/logformat_hooks.h),
// and the statistics pages their notes (reports/report_hooks.h).  Called
// once by the process entry, before any second thread runs.
#pragma once

void RegisterHelpLinkSeams();
