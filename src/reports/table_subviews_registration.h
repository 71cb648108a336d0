// Registers the table, date/time graph and data-availability subviews in
// the report pages' seams (reports/report_hooks.h).
#pragma once

void RegisterTableSubviews();
