/*
 * Keeps the font of each text type for a profile, from built-in default through configuration text
 * and editor form to the tags on a page. The fonts live in a map held by the configuration, keyed
 * by type name and filled with the defaults on first use, so a profile has to name just the fonts
 * it changes. Reading a configuration command replaces one entry; writing and the editor walk the
 * whole map. Page code opens and closes a type's tags through hooks, which must be registered
 * before they are called, and both calls look the font up again.
 */
#include "tables/statistics_fonts.h"

#include <map>
#include <string>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/hooks.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "reports/report_hooks.h"
#include "server/add_to_cgi.h"

namespace {

// Also a choice in the editor's face menu, where it is compared as text with the stored face.
// After a change here, a profile that saved the old list shows it as an additional choice.
constexpr char kVerdana[] = "Verdana,Arial,Helvetica,Geneva,SunSans-Regular,Swiss";

// Size is a step relative to the page's base size, so negative values are smaller. There is no
// colour, because SetDefaultStatisticsFonts gives all types the same one.
struct DefaultFont {
  const char *face;
  int32_t size;
  bool bold, italic;
};

// The built-in font of each type, in value order.
constexpr DefaultFont kDefaultFonts[kTextTypeLast + 1] = {
    {kVerdana, -2, false, false},  // table_text
    {kVerdana, -2, true, false},   // table_heading
    {kVerdana, -2, false, false},  // table_average
    {kVerdana, -2, true, false},   // table_total
    {"", -1, false, false},        // instructions
    {kVerdana, -1, true, false},   // menu_label
    {kVerdana, -2, false, false},  // menu_contents
    {kVerdana, -2, true, false},   // pie_chart_label
    {kVerdana, -1, false, false},  // filters_label
    {kVerdana, -1, true, false},   // filters_text
    {kVerdana, 0, true, false},    // subview_name
    {kVerdana, -2, false, false},  // row_number
    {kVerdana, -2, false, false},  // toolbar
    {kVerdana, -2, false, false},  // infobar
    {kVerdana, -1, true, false},   // label
    {kVerdana, -1, false, false},  // value
    {"", -1, false, false},        // overview_text
    {kVerdana, -1, false, false},  // overview_view_link
    {"", -1, false, true},         // notes
    {"", -1, false, false},        // text
    {kVerdana, -2, false, false},  // path_text
    {kVerdana, 2, true, false},    // title_bar
    {"", -2, false, false},        // calendar_day
    {"", 0, true, false},          // calendar_month
    {"", 2, true, false},          // calendar_year
};

// The map owns the fonts through plain pointers, so entries should be replaced through StoreFont.
// It is ordered by name, which makes that the order of the saved commands and of the editor's
// rows, not the order of the type values.
typedef std::map<sstring, StatisticsFont *> FontMap;

// Takes ownership of font and deletes the one it replaces, so pointers obtained earlier for that
// name become invalid. A new name starts with a null slot, which delete ignores. Never pass the
// font already stored there: it would be deleted and then kept.
void StoreFont(FontMap &fonts, const sstring &name, StatisticsFont *font) {
  StatisticsFont *&slot = fonts[name];
  delete slot;
  slot = font;
}

// Fills in the defaults on first use. SetDefaultStatisticsFonts must therefore not call back here
// before it has set the pointer, or the two would call each other without end.
FontMap &Fonts(ThreadStruct &ts) {
  if (!ts.config->statisticsFonts) SetDefaultStatisticsFonts(ts);
  return *ts.config->statisticsFonts;
}

// The font of the type, or null with "{ERROR_INTERNAL_MISC}" raised at the
// caller's location.
StatisticsFont *FontOf(ThreadStruct &ts, TextType type, const char *file, unsigned long line) {
  // The range test must come before text_type is indexed, because the control hooks cast a plain
  // long to TextType. The look-up uses find, since the [] operator would leave a null font in the
  // map for the loops to trip over.
  if (type >= kTextTypeFirst && type <= kTextTypeLast) {
    FontMap &fonts = Fonts(ts);
    auto found = fonts.find(text_type[type]);
    if (found != fonts.end() && found->second) return found->second;
  }
  RaiseInternalError(ts, file, line);
  return nullptr;
}

sstring HTML_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}

// value as the inside of a quoted configuration word: "%", double quotes,
// "#" and "&" before a digit escaped, so that it reads back unchanged.
sstring QuotedWordContent_E(ThreadStruct &ts, const sstring &value) {
  sstring word = EscapeForConfig_E(ts, value);
  CHECK_E(ts, sstring());
  // The caller writes its own quotes, so a pair around the escaped word is taken off: a
  // 13-character word made of Courier New in quotes gives the 11 characters between them. A word
  // without quotes passes unchanged.
  if (word.length() >= 2 && word[0] == '"') return word.substr(1, word.length() - 2);
  return word;
}

// The sign matters in HTML: "+2" is two steps above the base size, while a bare "2" would be an
// absolute size. Negative numbers already carry theirs, and 0 becomes "+0", the base size itself.
std::string SizeText(int32_t size) {
  std::string text = std::to_string(size);
  if (size >= 0) text.insert(text.begin(), '+');
  return text;
}

// The editor's check-box cell of one flag: a hidden "false" before the box
// of the same name, so that an unticked box submits false.
std::string FlagCell(const sstring &type, const char *part, bool value) {
  // For table_text and part "_3_of_5" the name is "sf-table_text_3_of_5". It is written without
  // quotes in the tag, which works as long as type names have no spaces.
  std::string name = std::string("sf-") + type.c_str() + part;
  return "<td align=center>\n<input type=\"hidden\" name=" + name + " value=false>" +
         "<input type=checkbox value=true " + (value ? "checked" : "") + " name=" + name + ">\n</td>\n";
}

// Null both when the command has too few parameters and when the one at index has another type, so
// the reader needs a single test for either case.
template <class T>
T *Parameter(ConfigCommand *command, size_t index) {
  std::vector<ConfigVar *> &vars = command->GetVars();
  return index < vars.size() ? dynamic_cast<T *>(vars[index]) : nullptr;
}

}  // namespace

// Puts all types back to their built-in fonts, so calling it on a loaded profile discards that
// profile's font settings.
void SetDefaultStatisticsFonts(ThreadStruct &ts) {
  if (!ts.config->statisticsFonts) ts.config->statisticsFonts = new FontMap();
  FontMap &fonts = *ts.config->statisticsFonts;
  for (long type = kTextTypeFirst; type <= kTextTypeLast; type++) {
    // Indexed by the type's value, so a new type needs its row at the same position in the table.
    // Missing rows at the end would still compile, with a null face and size 0.
    const DefaultFont &d = kDefaultFonts[type];
    // The colour is kept as hexadecimal digits without "#", which WriteFontStart_E puts in front.
    StoreFont(fonts, text_type[type], new StatisticsFont(d.face, d.size, d.bold, d.italic, "000000"));
  }
}

namespace {

// Collects all tags in a string and writes them in one call, so a failure while escaping leaves no
// half-written tag on the page.
void WriteFontStart_E(ThreadStruct &ts, TextType type) {
  StatisticsFont *font = FontOf(ts, type, __FILE__, __LINE__);
  if (!font) return;
  // Face and colour come from the profile and go into attributes.
  sstring color = HTML_E(ts, font->color);
  CHECK_E_VOID(ts);
  std::string tags = std::string("<font color=\"#") + color.c_str() + "\" size=" + SizeText(font->size);
  // An empty face, the default of types such as instructions and notes, leaves the attribute out,
  // and the text keeps the face of its surroundings.
  if (!font->face.empty()) {
    sstring face = HTML_E(ts, font->face);
    CHECK_E_VOID(ts);
    tags += std::string(" face=\"") + face.c_str() + "\"";
  }
  tags += ">";
  if (font->italic) tags += "<i>";
  if (font->bold) tags += "<b>";
  AddToCGIPage_E(ts, tags.c_str());
  CHECK_E_VOID(ts);
}

// Closes in the reverse order of WriteFontStart_E: bold, italic, font. Pass the same type as at
// the start and do not change its font in between, or the tags will not match.
void WriteFontEnd_E(ThreadStruct &ts, TextType type) {
  StatisticsFont *font = FontOf(ts, type, __FILE__, __LINE__);
  if (!font) return;
  std::string tags;
  if (font->bold) tags += "</b>";
  if (font->italic) tags += "</i>";
  tags += "</font>";
  AddToCGIPage_E(ts, tags.c_str());
  CHECK_E_VOID(ts);
}

}  // namespace

void GetStatisticsFontFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                   ConfigurationType) {
  // The indexes follow the order in which GetStatisticsFontsAsString_E writes the values: type,
  // face, size, bold, italic, colour. Change both together, or saved profiles will not read back.
  auto *type = Parameter<ConfigString>(command, 0);
  auto *face = Parameter<ConfigString>(command, 1);
  auto *size = Parameter<ConfigLong>(command, 2);
  auto *bold = Parameter<ConfigBool>(command, 3);
  auto *italic = Parameter<ConfigBool>(command, 4);
  auto *color = Parameter<ConfigString>(command, 5);
  if (!type || !face || !size || !bold || !italic || !color) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  const char *name = type->GetValue();
  // Names outside text_type are refused before anything is stored, since FontOf looks fonts up by
  // those names alone and the editor makes a row of every key.
  if (NameTableIndex(text_type, kTextTypeFirst, kTextTypeLast, name) < 0) {
    GFCError(ts, "Text type", command, source, 1, name);
    return;
  }
  // Fonts creates the defaults if there are none yet, so the first font command of a profile
  // replaces one default and leaves the rest.
  StoreFont(Fonts(ts), name,
            new StatisticsFont(face->GetValue(), static_cast<int32_t>(size->GetValue()), bold->GetValue(),
                               italic->GetValue(), color->GetValue()));
}

// Writes one command for every font in the map, unchanged defaults included. In short form the
// default calendar_year becomes sf "calendar_year" "" 2 t f "000000". The size has no plus sign
// here, unlike in the page tags, and the flag words bring their own trailing space.
sstring GetStatisticsFontsAsString_E(ThreadStruct &ts, bool shortForm, bool) {
  const char *command = shortForm ? "sf " : "statistics_font ";
  const char *yes = shortForm ? "t " : "true ";
  const char *no = shortForm ? "f " : "false ";
  std::string text;
  for (const auto &[name, font] : Fonts(ts)) {
    sstring face = QuotedWordContent_E(ts, font->face);
    CHECK_E(ts, sstring());
    sstring color = QuotedWordContent_E(ts, font->color);
    CHECK_E(ts, sstring());
    text += std::string(command) + "\"" + name.c_str() + "\" \"" + face.c_str() + "\" " +
            std::to_string(font->size) + " " + (font->bold ? yes : no) + (font->italic ? yes : no) + "\"" +
            color.c_str() + "\" \n";
  }
  return sstring(text.c_str(), text.size());
}

// The option has no value attribute, so the browser submits the text shown; it must be the
// complete face, not a shorter caption. The selection test uses the raw face, and only the shown
// text is escaped.
void AddFontSelectOption_E(ThreadStruct &ts, const StatisticsFont &font, const char *face) {
  sstring shown = HTML_E(ts, face);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<option ", font.face == face ? "selected" : "", ">", shown.c_str());
  CHECK_E_VOID(ts);
}

// Makes one row per type with fields numbered 1 to 5: face, size, bold, italic, colour. The type
// is not a field of its own but part of each field name.
void AddStatisticsFontsAnnotation_E(ThreadStruct &ts, const PageDescriptor &) {
  FontMap &fonts = Fonts(ts);
  AddToCGIPage_E(ts, "<table align=center>\n", "<tr>\n", "<td></td>\n");
  CHECK_E_VOID(ts);
  for (const char *key : {"{FONT_FACE}", "{FONT_SIZE}", "{FONT_BOLD}", "{FONT_ITALICS}", "{FONT_COLOR}"}) {
    AddToCGIPageProcessed_E(ts, (std::string("<td align=center><b>") + key + "</b></td>\n").c_str());
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</tr>\n");
  CHECK_E_VOID(ts);
  for (const auto &[type, font] : fonts) {
    const std::string field = std::string("sf-") + type.c_str();
    AddToCGIPage_E(ts, "<tr>\n");
    CHECK_E_VOID(ts);
    // Headings go through the processed call to have their braces expanded from the dictionary.
    // Values from the profile use the plain call, so a brace in a face stays text.
    AddToCGIPageProcessed_E(
        ts, (std::string("<td align=right><b>{TEXT_TYPE_") + type.c_str() + "}:</b></td>\n").c_str());
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<td align=center>\n", ("<select name=" + field + "_1_of_5>\n").c_str());
    CHECK_E_VOID(ts);
    // A type with an empty face matches neither entry, so it gets a third, blank option that is
    // selected.
    for (const char *face : {"Times", kVerdana}) {
      AddFontSelectOption_E(ts, *font, face);
      CHECK_E_VOID(ts);
    }
    // A face that is neither menu text is offered too, selected, so that
    // saving the page unchanged keeps it.
    if (font->face != "Times" && font->face != kVerdana) {
      AddFontSelectOption_E(ts, *font, font->face.c_str());
      CHECK_E_VOID(ts);
    }
    sstring color = HTML_E(ts, font->color);
    CHECK_E_VOID(ts);
    // The size box takes two characters, enough for "-2" or "10" but not for "-10". Colour is free
    // text from the profile, hence escaped and quoted, while the size is a number and needs
    // neither.
    std::string cells = "</select>\n</td>\n<td align=center><input type=text name=" + field +
                        "_2_of_5 size=2 maxlength=2 value=" + std::to_string(font->size) + "></td>\n" +
                        FlagCell(type, "_3_of_5", font->bold) + FlagCell(type, "_4_of_5", font->italic) +
                        "<td align=center><input type=text size=6 maxlength=6 name=" + field +
                        "_5_of_5 value=\"" + color.c_str() + "\"></td>\n</tr>\n";
    AddToCGIPage_E(ts, cells.c_str());
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}

void RegisterStatisticsFontHooks() {
  // Lets code that knows the font type only by name delete a font through the hook.
  HookedDeleter<StatisticsFont>::Delete = [](StatisticsFont *font) { delete font; };
  RegisterStatisticsFontStore(GetStatisticsFontFromConfig_E);
  RegisterStructuredOption("sf", StructuredReaderFor("sf"), GetStatisticsFontsAsString_E);
  reportHooks.AddFontStartToCGIPage_E = WriteFontStart_E;
  reportHooks.AddFontEndToCGIPage_E = WriteFontEnd_E;
  // The control hooks pass the type as a plain long. The cast checks nothing; FontOf raises an
  // error for a value out of range.
  controlHooks.AddFontStartToCGIPage_E = [](ThreadStruct &ts, long type) {
    WriteFontStart_E(ts, static_cast<TextType>(type));
  };
  controlHooks.AddFontEndToCGIPage_E = [](ThreadStruct &ts, long type) {
    WriteFontEnd_E(ts, static_cast<TextType>(type));
  };
}
