// The fonts of statistics pages: one HTML font per kind of text.
//
// Every text on a statistics page is written inside a font element whose
// face, relative size, weight, slant and colour depend on its TextType.
// A profile keeps the font of each type in ConfigStruct::statisticsFonts,
// keyed by the type's name in the name table `text_type`; the map is made
// with the built-in defaults on first use and changed only by
// `statistics_font` (`sf`) lines, one type per line.  The map and its fonts
// belong to the ConfigStruct and are deleted by its clean-up (Cleanup_E);
// they are used by the one thread that reads the profile or builds the page.
// Pages write the fonts through AddFontStartToCGIPage_E and
// AddFontEndToCGIPage_E (reports/page_fonts.h), whose writers are here.
#pragma once

#include <cstdint>

#include "config/config_types.h"
#include "core/sstring.h"
#include "reports/page_fonts.h"

struct ThreadStruct;
class ConfigCommand;
class PageDescriptor;

// The font of one text type.  Face and colour are kept as configured, without
// any test: the face a comma-separated list of font names (may be empty), the
// colour meant as six hexadecimal digits without "#".
class StatisticsFont {
 public:
  StatisticsFont(const sstring &face, int32_t size, bool bold, bool italic, const sstring &color)
      : face(face), size(size), bold(bold), italic(italic), color(color) {}
  StatisticsFont(const StatisticsFont &) = delete;
  StatisticsFont &operator=(const StatisticsFont &) = delete;

  sstring face;
  int32_t size;  // HTML relative size
  bool bold;
  bool italic;
  sstring color;
};

// Makes the font map of ts.config when it is absent and gives each of the 25
// types its built-in default font.
void SetDefaultStatisticsFonts(ThreadStruct &ts);

// The store of one `statistics_font` command (called by the interpreter with
// the command's parameters read so far): the text type must be one of the 25
// names exactly, case included, else the command fails as an unexpected
// token and no font changes; the font of that type is replaced.
void GetStatisticsFontFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                   ConfigurationType type);

// Every font as configuration text, one line per type in byte order of the
// names: `statistics_font "<type>" "<face>" <size> <bold> <italic> "<color>" `
// (shortForm: "sf" and "t"/"f").  The second flag changes nothing.
sstring GetStatisticsFontsAsString_E(ThreadStruct &ts, bool shortForm, bool emptyAsKey);

// The font editor of the options page: a table with one row per type whose
// form fields "sf-<type>_1_of_5" .. "_5_of_5" submit one `sf` command each.
void AddStatisticsFontsAnnotation_E(ThreadStruct &ts, const PageDescriptor &page);
// One entry of the editor's face menu: "<option " ["selected"] ">" face.
void AddFontSelectOption_E(ThreadStruct &ts, const StatisticsFont &font, const char *face);

// Registers the store and the writer of `sf` with the configuration
// language, the font deleter, and the font seams of the statistics pages
// and the progress pages.
void RegisterStatisticsFontHooks();
