// Derived settings: the copy of option values into the typed members of
// the ConfigStruct, and the post-configuration steps that turn those copies
// into run-time state.
//
// After reading configuration text a caller runs CopyConfigToGlobals_E and
// then the steps whose results it uses.  Every step takes only the thread,
// reads option members and the state its comment names, keeps no state of
// its own and may run again at any time; failures go through the thread's
// error flag.  The run driver's order: CopyConfigToGlobals_E,
// PostConfigSetupSecurity_E, PostConfigSetupNetworking_E; after the words
// of the run CopyConfigToGlobals_E, PostConfigSetupMultithreading_E; then
// PostConfigSetupInterviews_E, PostConfigSetupGraph_E,
// PostConfigSetupDatabase_E, PostConfigSetupLog_E, PostConfigSetupFilters_E,
// PostConfigSetupOutput_E; PostConfigSetupConfigMode_E,
// PostConfigSetupDirectories_E and PostConfigSetupPages_E before the action.
#pragma once

#include "core/errors.h"
#include "core/sstring.h"

struct ThreadStruct;

// Copies the options of ts.config into its members (six database-tuning
// options into the DatabaseInfo), in four parts that each stop at their
// first error; sets copiedToGlobals when all four succeed.  Every copy reads
// the option through its accessor, which marks it read.
void CopyConfigToGlobals_E(ThreadStruct &ts);
void CopyServerConfigToGlobals_E(ThreadStruct &ts);
void CopyStatisticsConfigToGlobals_E(ThreadStruct &ts);
void CopyLogParsingConfigToGlobals_E(ThreadStruct &ts);
void CopyDisplayConfigToGlobals_E(ThreadStruct &ts);

// The output mask of a verbose text: a leading digit 0 to 7 stands for its
// preset letters (the rest of the text is ignored); every letter sets its
// bit.  False, with badCharacter set, for a character that is no letter of
// the alphabet; mask is then unchanged.
bool VerboseTextToMask(const sstring &text, OutputType &mask, char &badCharacter);
// Every valid verbose letter, for the error text.
inline constexpr const char kVerboseLetters[] = "egbwfpidDslamnNtoh";

// The effective information directory, server directory and URL, the CGI
// directory, the database directory, server_root without its trailing "/",
// the pictures directory and URL of interactive pages.
void PostConfigSetupDirectories_E(ThreadStruct &ts);
// Clears multithreadingAvailable for the process when use_multithreading
// is off; never sets it again.
void PostConfigSetupMultithreading_E(ThreadStruct &ts);
// security_mode must be browse_and_modify, browse_and_modify_limited or
// browse_only ("{ERROR_SECURITY_MODE}").
void PostConfigSetupSecurity_E(ThreadStruct &ts);
// The server host name; a CGI run (HTTP_USER_AGENT set) gets port 0.
void PostConfigSetupNetworking_E(ThreadStruct &ts);
// Refreshes the interview and interview_page members.
void PostConfigSetupInterviews_E(ThreadStruct &ts);
// Normalises the light direction and rebuilds the pie colour table.
void PostConfigSetupGraph_E(ThreadStruct &ts);
// For the owner of the DatabaseInfo: cross-reference groups from the form,
// the log set-up, and the optional widening of the host field.
void PostConfigSetupDatabase_E(ThreadStruct &ts);
// Rebuilds the cross-reference groups from a submitted form.
void PostConfigSetupXrefs_E(ThreadStruct &ts);
// An empty step kept in the sequence.
void PostConfigSetupFilters_E(ThreadStruct &ts);
// Makes the run's output stream current again.
void PostConfigSetupOutput_E(ThreadStruct &ts);
// Parses apparent_statistics_root and filters into the two page
// descriptors, and limits the page to the item of a "view" request.
void PostConfigSetupPages_E(ThreadStruct &ts);
// Replaces an abbreviation of configuration_mode by the full mode name and
// writes it back to the option ("{ERROR_CONFIG_MODE}" for an unknown word).
void PostConfigSetupConfigMode_E(ThreadStruct &ts);
// Marks every configured log source as a regular expression or recursive
// when use_regular_expressions_for_log_source or
// process_log_source_subdirectories is on.
void PostConfigSetupLogSource_E(ThreadStruct &ts);
