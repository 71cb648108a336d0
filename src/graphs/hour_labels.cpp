/*
 * Turns an hour number into its fixed label by table look-up.
 */
#include "graphs/hour_labels.h"

namespace {

const char *const kHourLabels[25] = {
    "midnight", "1:00 AM",  "2:00 AM",  "3:00 AM", "4:00 AM",  "5:00 AM",  "6:00 AM", "7:00 AM", "8:00 AM",
    "9:00 AM",  "10:00 AM", "11:00 AM", "noon",    "1:00 PM",  "2:00 PM",  "3:00 PM", "4:00 PM", "5:00 PM",
    "6:00 PM",  "7:00 PM",  "8:00 PM",  "9:00 PM", "10:00 PM", "11:00 PM", "midnight"};

}  // namespace

const char *GetHourString_E(ThreadStruct &, int hour) {
  // Keeps the index inside the table's 25 entries, 0 to 24.
  if (hour < 0 || hour > 24) hour = 0;
  return kHourLabels[hour];
}
