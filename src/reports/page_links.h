// The table export action (the page links themselves are written by
// GeneratePageLink_E of tables/make_link.h).
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

// The action "export_view_table": renders the current view with every
// table as comma-separated text and prints it.
void ExportViewTable_E(ThreadStruct &ts);
// The name of the view being shown (empty when there is none).
sstring CurrentViewName(ThreadStruct &ts);
