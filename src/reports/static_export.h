// The static HTML export: the action "generate_html_files".
//
// The export writes a profile's statistics as plain HTML files under
// generate_html_to_directory (by default Offline/<profile>/ in the
// information directory): "index.html", which forwards to the first page;
// "config", the configuration the tree was made with; "picts/", the shared
// pictures; and one directory per date/time restriction, named by the
// page's GetDateTimeDirectoryName_E, holding its pages
// (<20 hex digits>.html, named by the MD5 of the page filter text, "/" and
// the view number), their images, and "filters" and "hits" (the filter
// text and totals of the first page written there).
//
// It starts from the page of `filters` in the first view shown in static
// pages and follows the links the page code makes (tables/make_link.h),
// which queue their targets up to each subview's offline click depth.  A
// later export with the same configuration keeps every date directory whose
// totals are unchanged and writes no page that already exists, unless a
// link of that page, or of a kept page it leads to, has lost its target:
// each page file ends with a comment naming its view, click depth and
// filter text, from which such a page is written again.  The comment also
// holds the totals of each data set the page shows: in a date directory
// whose totals changed, a page whose data sets all have the same totals
// is kept as well, every other page reached is written again, and the
// pages no longer reached are removed.  A changed configuration clears
// every date directory.  Only entries named by 20
// lowercase hexadecimal digits are ever cleared, and symbolic links are
// never followed.  One thread runs the export.
#pragma once

struct ThreadStruct;
class PageDescriptor;

void GenerateHTMLFiles_E(ThreadStruct &ts);

// While a static page is written: the page shows the data of shown;
// decides is false when that data's totals do not decide what it shows.
// Does nothing outside the static export.
void NoteStaticPageData_E(ThreadStruct &ts, const PageDescriptor &shown, bool decides);

// Fills the run driver's seam of the action.
void RegisterStaticExport();
