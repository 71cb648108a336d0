// Readers for the built-in defaults of structured options whose real
// readers belong to subsystems not built into this program.
//
// The built-in default configuration names three structured options with
// their empty or standard values: `log_source_url ""`,
// `cross_reference_groups xref_groups_end` and `view_info standard
// view_end`.  Every run reads the defaults before it can do anything, so
// while the log sources, the database or the report views are missing, a
// reader must still take these exact values.  The readers here accept the
// default value and nothing else: any other value fails with "the reader of
// the option <name> is not available in this program", so no setting is
// ever silently dropped; their writers give back the default value.
// Writing a configuration file writes every structured option, so the
// lists that nothing in this program can fill (log filters, log parsing
// filters, log fields, database fields, statistics fonts) get writers that
// write nothing while the list is empty and fail naming the option
// otherwise.  A reader or writer registered by the owning subsystem always
// wins: these are registered only where none is.
#pragma once

// Registers the readers and writers above where they are still missing.
// Called once by main at start-up, after every subsystem has registered.
void RegisterDefaultStructuredOptionReaders();
