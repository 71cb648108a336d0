#include "config/config_struct.h"
#include "core/thread_struct.h"
#include "database/superitems.h"

// Host names are cut right to left, IP numbers left to right, whatever the
// log field says; with omit_ip_numbers_from_host_hierarchy every IP number
// sits below the one item "IP Numbers".
void SuperItemsHost::Init_E() {
  CheckSpecialValue();
  leftToRight = isIPNumber;
  omitIPNumbers = ts.config && ts.config->omit_ip_numbers_from_host_hierarchy;
  SuperItemsHierarchical::Init_E();
}

void SuperItemsHost::RestartWalk() {
  if (!(isIPNumber && omitIPNumbers)) return SuperItemsHierarchical::RestartWalk();
  RestoreCut();
  currentSuperitem = itemvalue;
  StartAt(2);
}

void SuperItemsHost::ComputeCurrentText() {
  if (!(isIPNumber && omitIPNumbers)) return SuperItemsHierarchical::ComputeCurrentText();
  RestoreCut();
  currentSuperitem = level == 0 ? "" : level == 1 ? "IP Numbers" : itemvalue;
}
