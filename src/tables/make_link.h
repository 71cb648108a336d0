// Image tags of the built-in pictures.
//
// Every built-in picture on a page is written through these two operations:
// they make sure the picture exists in the pictures directory (writing the
// built-in file, or a lightened "dim_" copy of one), choose its width and
// height, and give the tag an address for the page's mode: the pictures
// directory's web address, or in an e-mailed view a "cid:" content
// identifier whose picture is added to the mail once.  They run on the
// calling thread; the dim copies are read and written with libgd without
// gd_lock, which only the drawing of pictures needs.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// The image tag `<img border="0" width=".." height=".." src="..">` of the
// named picture ("dim_" + name for its lightened copy).  A width or height
// of 0 asks for the picture's own size (the table's, else 16).  The last
// flag is unused.  "" on failure.
sstring GenerateHTMLImageString_E(ThreadStruct &ts, const sstring &name, long width, long height, bool flag);
// The same tag written into the page being built.
void GenerateHTMLImage_E(ThreadStruct &ts, const sstring &name, long width, long height, bool flag);

// Fills the image seams of the progress pages and of the dictionary's
// {IMAGE:...} directive.
void RegisterImageTagHooks();

class PageDescriptor;

// --- Links between statistics pages.
//
// Every link from one statistics page to another is made here, in one of
// three forms chosen by configuration_mode: a live link back into the
// program ("<executable>?rfcf+%22<configuration>%22+cm+vs[+filters+<page
// filter>+asv+<view>][+<extra words>]", between double quotes), the same on
// running_statistics_url in an e-mailed view, or in the static export the
// relative file name of the target page, which joins the export's work list
// (reports/offline_page_entry.h).  A text from a log or a request that goes
// into a link goes through LinkWord, so the next request reads exactly that
// text as one word.  Callers write a link straight after "<a href=" and
// write the label without a link when the link is empty.

// The text as one word of a link query: kept as it is when every character
// is a letter, a digit or one of / . : , * _ - (and quoted is false);
// otherwise put between double quotes, with every double quote and "&"
// written as a configuration character code ("&034", "&038"), and
// percent-encoded, so that a request decodes it into exactly the text.
sstring LinkWord(const sstring &text, bool quoted);

// The label (the target's limit on the view's field) and the link from the
// current page to the target page shown in view number view (-1: no view).
// The current page and further play no part.  sameView marks links that
// change the state of a page (sort headings, toggles) rather than open an
// item: they are never redirected to the overview nor cut by
// page_hits_link_cutoff.
void MakeLabelAndLink_E(ThreadStruct &ts, const PageDescriptor &current, const PageDescriptor &target, long view,
                        const sstring &extra, const char *anchor, const sstring &further, bool sameView,
                        sstring &label, sstring &link);
// The same for the first visible view of one subview showing the field.
void MakeLabelAndLinkDBFieldnum_E(ThreadStruct &ts, const PageDescriptor &current, const PageDescriptor &target,
                                  long field, const sstring &extra, const char *anchor, const sstring &further,
                                  bool sameView, sstring &label, sstring &link);
// Narrows the page's limit on field, level by level, while exactly one row
// under it has traffic.  The date/time field is never narrowed; without
// force an unlimited field is left alone.  Ends the thread's temporary
// strings.
void Optimize_E(ThreadStruct &ts, PageDescriptor &page, long field, bool force, unsigned long depth);
// Whether links back into the running program can be made: live pages, and
// e-mailed views with running_statistics_url.
bool DirectQuarvelLinksAvailable(ThreadStruct &ts);
// The default text of a page link: the expansion of "{TITLE}".
sstring FileTitle_E(ThreadStruct &ts, const PageDescriptor &page, bool flag, char *unused);
// "<a href=" link ">" text "</a>" for the link from current to target (the
// text through the dictionary, FileTitle_E without one); nothing when there
// is no link.
void GeneratePageLink_E(ThreadStruct &ts, const PageDescriptor &current, const PageDescriptor &target, long view,
                        const sstring &extra, const char *anchor, bool sameView, const char *text);
