// The rows of the option catalogue: every option that configuration text
// can name, in catalogue order, grouped by registration section.
//
// A row gives the long name, the shortcut, the category, the parameters in
// the catalogue's notation (parsed by option_catalogue.cpp), the flags and
// the classification number.  The defaults are not here: they live in the
// built-in defaults text, data/DefaultConfig.  The rows are constant and
// shared by every option table; only option_catalogue.cpp and the tests
// include this header.
#pragma once

#include <span>

namespace option_catalogue {

// Flags of one row.
inline constexpr unsigned kWebProtected = 1;  // refused in web text unless administrator
inline constexpr unsigned kInactive = 2;      // registered inactive
inline constexpr unsigned kSecret = 4;        // a password: never shown or written out

struct OptionRow {
  const char *longName;
  const char *shortcut;
  long category;
  // The parameters, separated by ", ": "bool", "bool true" (initially true),
  // "integer a..b", "integer a..", "integer" (no bounds), "integer 1.. =1"
  // (initial value 1), "bytes 0..", "string", "pathname", "permissions",
  // "date" (a date/time text), "hours" (a decimal number of hours from -24
  // to 24), "year" (a year or "thisyear"), "days or date" (an age in days
  // or a date; empty for none), the last three kept as their text;
  // "none" for an option without parameters.
  const char *parameters;
  unsigned flags;
  long commandType;
};

struct CatalogueSection {
  const char *functionName;
  std::span<const OptionRow> rows;
};

// The eighteen registration sections in the order ConfigInit calls them.
std::span<const CatalogueSection> Sections();

}  // namespace option_catalogue
