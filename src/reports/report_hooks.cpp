/*
 * Defines the one shared hook table; its members start null.
 */
#include "reports/report_hooks.h"

ReportHooks reportHooks;
