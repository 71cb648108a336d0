// The pages of the profile-creation interviews (createconfig, quickstart,
// addlogdata, saveexisting) and the steps the engine runs when they are
// left: where the log is (lp), its format (lff), the level of detail
// (structure) and the profile's name (configname).
//
// The pages work on the wizard's configuration, which the engine has read
// from the temporary file named by rfcf together with the submitted form;
// they change the ConfigStruct in memory and, where they say so, write it
// back to GlobalsStruct::currentConfigPathname.  Every text from the
// request, the log or the configuration is HTML-escaped where it is
// written.  Everything runs on the request's one thread.
#pragma once

struct ThreadStruct;
class PageDescriptor;

// Fills GlobalsStruct::detectedLogFormats and detectedSyslogFormats anew
// from the start of the profile's log source (a detection run of the log
// reader); both stay empty when the form field cgionly_dontautodetect is
// "t".  A failed run (an unreadable log source) is passed up.
void DetectLogFileFormat_E(ThreadStruct &ts);

// The engine's step after the log-source page: every option a format sets
// back as a new profile has it (a log chosen again after Back keeps nothing
// of the format before), the detection, then, when exactly one format
// matched (with at most one syslog format), that format made the profile's
// and the interview moved to the page "lff" so that the format page is
// passed by; a format chosen before that is none of those found gives way.
// A matched format that needs a syslog envelope with none found fails with
// "{ERROR_SYSLOG_REQUIRED_NO_SYSLOG}".
void DetectAndChooseLogFormat_E(ThreadStruct &ts);

// The engine's step while the structure page is left forward: the number of
// database segments, the chosen format (over its syslog envelope, both over
// the options as a new profile has them) with its format strings, the
// measures the format cannot count switched off, and a detection run of
// the log reader for the format lines inside the log; the wizard file is
// written afterwards.  Leaving the page again builds the same anew.
void ApplyStructureSettings_E(ThreadStruct &ts);

// The page bodies.  The structure page's answers that are no options (its
// extra boxes, and the format they were answered for) travel as hidden
// fields of the pages before and after it, so that coming back to it for
// the same format shows them as given; for another format it proposes
// anew.  The name page shows a name that the save refused, above the name.
void InterviewPage_lp(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_lff(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_structure(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_configname(ThreadStruct &ts, const PageDescriptor *page);

// Which of the four measures the structure page shows checked, given which
// the format supports and which are on now: the first supported one in the
// order page views, hits, bandwidth, visitors when none is on; otherwise
// the ones on, hits left out whenever another measure is counted.  Hits is
// never turned off when it would leave no measure at all.
struct MeasureBoxes {
  bool pageViews = false, hits = false, bandwidth = false, visitors = false;
};
MeasureBoxes ChooseMeasureBoxes(const MeasureBoxes &supported, const MeasureBoxes &on);

// Fills the engine's seams of the profile-creation steps.
void RegisterProfileCreationPages();
