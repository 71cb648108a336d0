// Labels of the hours of a day, for the hour-of-day field and tables.
#pragma once

struct ThreadStruct;

// "midnight" for 0 and 24, "noon" for 12, "1:00 AM" to "11:00 AM" for 1 to
// 11 and "1:00 PM" to "11:00 PM" for 13 to 23; an hour outside 0 to 24
// counts as 0.  Fixed texts, not language texts; they live for the process.
const char *GetHourString_E(ThreadStruct &ts, int hour);
