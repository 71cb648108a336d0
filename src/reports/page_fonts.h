// The fonts of the kinds of text on statistics pages, as the page writers
// use them.
//
// Every text on a statistics page stands inside the font of its TextType.
// The report tables keep each profile's fonts and write their tags
// (tables/statistics_fonts.h); they fill the two writers of `reportHooks`
// at start-up, and until then a font fails with "page fonts is not
// available yet".
#pragma once

struct ThreadStruct;

// The kinds of text on statistics pages; the value indexes `text_type`.
enum TextType : long {
  TextTypeTableText = 0,
  TextTypeTableHeading,
  TextTypeTableAverage,
  TextTypeTableTotal,
  TextTypeInstructions,
  TextTypeMenuLabel,
  TextTypeMenuContents,
  TextTypePieChartLabel,
  TextTypeFiltersLabel,
  TextTypeFiltersText,
  TextTypeSubviewName,
  TextTypeRowNumber,
  TextTypeToolbar,
  TextTypeInfobar,
  TextTypeLabel,
  TextTypeValue,
  TextTypeOverviewText,
  TextTypeOverviewViewLink,
  TextTypeNotes,
  TextTypeText,
  TextTypePathText,
  TextTypeTitleBar,
  TextTypeCalendarDay,
  TextTypeCalendarMonth,
  TextTypeCalendarYear,
};

// Write the opening tags of the type's font (font, then italic, then bold)
// into the page being built, and the closing tags in the reverse order.  A
// type without a font is "{ERROR_INTERNAL_MISC}" and writes nothing.
void AddFontStartToCGIPage_E(ThreadStruct &ts, TextType type);
void AddFontEndToCGIPage_E(ThreadStruct &ts, TextType type);
