// The steps of the profile-creation interviews that the engine runs when a
// page is left, and which come with those pages and with the log formats:
// the log-format detection after the log-source page, the settings of the
// structure page, and saving the new profile on the last page.
//
// An empty one fails with a clear error saying that creating profiles in
// the browser is not available.  Filled once at start-up; only read
// afterwards.
#pragma once

struct ThreadStruct;

struct InterviewSteps {
  // Detects the log's format and, when exactly one format matches (with at
  // most one syslog format), makes it the profile's format and moves the
  // interview to the page "lff".
  void (*DetectLogFormat_E)(ThreadStruct &ts) = nullptr;
  // The database segments, the format's fields and the detection run of
  // the structure page.
  void (*ApplyStructureSettings_E)(ThreadStruct &ts) = nullptr;
  // Saves the profile under the name cn (the save button's action).
  void (*SaveNewProfile_E)(ThreadStruct &ts) = nullptr;
};

extern InterviewSteps interviewSteps;
