// Writers for the structured options whose real writers belong to
// subsystems not built into this program.
//
// Writing a configuration file (the DefaultConfig that every first run
// writes, a profile, a temporary configuration) writes every structured
// option.  While the log sources, log formats, log filters, database and
// report views are missing, nothing can give these options a value other
// than the empty one that the configuration reader takes without a reader:
// `log_source_url ""`, `cross_reference_groups xref_groups_end`, `view_info
// standard view_end`, and no log filters, log parsing filters, log fields,
// database fields or statistics fonts.  The writers here write exactly that
// value (nothing at all for the lists); a list that does hold something
// fails with "writing the option <name> is not available yet", so no
// setting is ever silently dropped.  A writer registered by
// the owning subsystem always wins: these are registered only where none
// is.
#pragma once

// Registers the writers above where they are still missing.  Called once
// at start-up, after every subsystem has registered.
void RegisterEmptyStructuredOptionWriters();
