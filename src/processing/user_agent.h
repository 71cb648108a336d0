// The agent-derived fields of a log entry: spider, operating system and web
// browser.
//
// The spider comes from the Spiders definitions; browser, version and
// operating system from a fixed set of text rules over the user-agent text
// (no definition file or option changes them).  The rules know the agents
// of the classic browsers and of current Chrome, Edge, Firefox, Opera and
// Safari on Windows, macOS, Linux, Android, iOS and ChromeOS.
#pragma once

struct ThreadStruct;
class LogEntry;

// Stores the spider field: the spider's name (setting entry.isSpider), or
// the NO_SPIDER text.
void ComputeSpider_E(ThreadStruct &ts, LogEntry &entry);
// Stores the operating system and the web browser ("name/version", or the
// SPIDER text for a spider) from one parse of the agent field, which is
// post-processed first and keeps the parse's blanks for "+".  Writes no
// trace of its own.
void ComputeBrowserAndOS_E(ThreadStruct &ts, LogEntry &entry);
// Sets entry.browserName, browserVersion and operatingSystem (temporary
// strings) from the agent text, turning every "+" of it into a blank.
// Every text yields some browser, version and operating system.
void ParseUserAgent_E(ThreadStruct &ts, LogEntry &entry, char *agent);
