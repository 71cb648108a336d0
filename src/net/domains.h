// Descriptions of where visitors and referring sites come from, by the last
// part of their host names ("Germany" for .de, "Commercial" for .com), from
// the built-in table net/DomainDescriptions.  The whole suffix must match a
// row (a ":port" after it is ignored for the match): .museum is "Museums",
// never the country whose code begins with "mu".
#pragma once

struct ThreadStruct;

// The description of the host name's suffix as a temporary string, or null
// when the suffix is not known.  withSuffix appends " (" + the lower-cased
// suffix + ")".  IP text gives the dictionary text IP_ADDRESS with
// describeIPNumbers (without the suffix), null without it.
const char *GetDomainDescription_E(ThreadStruct &ts, const char *name, bool withSuffix,
                                   bool describeIPNumbers);
// The description of the host of a referring URL (with its suffix), the
// NO_REFERRER text for that text itself, the NOT_AN_URL text for anything
// that has no "://" and a "/" after the host; null when the host's suffix
// is not known.
const char *GetReferrerDescription_E(ThreadStruct &ts, const char *referrer);
