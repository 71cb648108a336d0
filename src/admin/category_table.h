// The option table of one category of the options page: one form control
// per option of the category in catalogue order, with the lists of
// structured objects (views, log sources, database fields, log fields, log
// filters) drawn by the tree editor, the statistics fonts by their own
// editor, the cross-references by their table, and the log format as a
// choice of formats.
#pragma once

#include "config/config_types.h"

struct ThreadStruct;
class PageDescriptor;
class ConfigCommand;

void GenerateCategoryAnnotationTable_E(ThreadStruct &ts, const PageDescriptor &page, ConfigCategory category);
// The control of one option; an option no control fits shows the
// internal-error text in its place.
void AddCommandAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, ConfigCommand *command);
// The log-format choice: the formats a detection found, else every format.
void AddLogFileFormatAnnotation_E(ThreadStruct &ts, const PageDescriptor &page);
// With the form field "showmatches" set, the log files that the configured
// log source matches; nothing otherwise.
void AddLogSourceExtras_E(ThreadStruct &ts);
