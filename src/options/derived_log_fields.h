// Derived log fields and the field roles.
//
// Many report fields are computed from a log column rather than read from
// it: the search phrase from the referrer, the country from the host, the
// web browser from the user agent, the hour of day from the date/time.
// SetupDerivedLogFields_E makes sure the profile's log fields contain these
// derived fields (named in the profile's language, with their type and
// source field) and records the number of every log field with a special
// role (options/field_roles.h).  SetupDatabaseFields_E then records which
// database field holds each role.  Both recompute everything from the
// current field lists and may run again at any time.
#pragma once

struct ThreadStruct;

void SetupDerivedLogFields_E(ThreadStruct &ts);
// Run after SetupDerivedLogFields_E: matches database fields against the
// log-field numbers it recorded.
void SetupDatabaseFields_E(ThreadStruct &ts);
// Kept in the set-up sequence; there is nothing to check or add back.
void VerifyDatabaseFieldInfo_E(ThreadStruct &ts);
void AddLogFieldInfoBackToConfig_E(ThreadStruct &ts);
