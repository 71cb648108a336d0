#include "tables/tables_registration.h"

#include "tables/make_link.h"
#include "tables/statistics_fonts.h"

void RegisterReportTableHooks() {
  RegisterStatisticsFontHooks();
  RegisterImageTagHooks();
}
