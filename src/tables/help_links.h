// Help links and links back into the program, as the statistics pages and
// the administration pages write them.
//
// A help link is a small icon after a label that opens the documentation of
// an option or of a FAQ entry ("faq-" + name) through the page's docsLink
// script.  Links back into the program carry the page's configuration file,
// their query words escaped by EscapeSpaces_E
// (config/read_command_line_config.h).  Everything runs on the request's
// thread and writes into its page.
#pragma once

#include "config/read_command_line_config.h"
#include "core/sstring.h"

struct ThreadStruct;

// The opening tag of a link whose query is words: into the program with the
// page's configuration file, or with docs a documentation link opened by
// the page's docsLink script.
void AddLinkStart_E(ThreadStruct &ts, const char *words, bool docs);
void AddLinkEnd_E(ThreadStruct &ts);

// The label (expanded) followed by its help link on topic and "\n".  A
// "faq-" topic writes nothing while the subview's "Hints" element is
// hidden; nothing is written on a page that is not interactive without
// running_statistics_url.
void AddHelpOnLinkLabel_E(ThreadStruct &ts, const char *topic, const char *label);
