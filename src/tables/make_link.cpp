/*
 * Builds image tags for built-in pictures and links from one statistics page to another. An image
 * request first creates a missing picture file where it can, then settles the size and the
 * address. A link request works on a copy of the target page, takes the label from the field
 * limit, and then picks a static file name, a program query or an empty string, which means no
 * link. The static form shares the export's work list and queues new targets there as links are
 * written.
 */
#include "tables/make_link.h"

#include <gd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "control/main_body.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/md5.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/database_hooks.h"
#include "database/hits.h"
#include "database/superitems.h"
#include "language/docs.h"
#include "language/language_hooks.h"
#include "net/base64.h"
#include "net/smtp.h"
#include "options/field_roles.h"
#include "reports/offline_page_entry.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "tables/help_links.h"
#include "tables/image_tag_hooks.h"

ImageTagHooks imageTagHooks;

namespace {

constexpr char kDimPrefix[] = "dim_";
// The terminating null is not counted, so this is 4, the offset at which the base picture's name
// starts.
constexpr unsigned long kDimPrefixLength = sizeof kDimPrefix - 1;
// Pixels for a side that neither the caller, the picture table nor the creation step has given.
constexpr long kFallbackSize = 16;

struct ImageDeleter {
  void operator()(gdImage *image) const { gdImageDestroy(image); }
};

// One palette component lightened toward white: 0 becomes 192, 255 stays.
int Lighten(int component) {
  // A quarter of the distance to white remains, in integer division: 100 gives 255 - 155 / 4 =
  // 217.
  return 255 - (255 - component) / 4;
}

// Writes the lightened copy `dimName` of the picture `base`, which is in the
// pictures directory already.  The copy is drawn under gd_lock (unless this
// state holds it already) and written whole under a temporary name.
void MakeDimCopy_E(ThreadStruct &ts, const sstring &base, const sstring &dimName) {
  // The holder lives until the function returns, so the lock also covers writing the file.
  std::unique_ptr<MutexLockHolder> hold;
  if (!ts.globals->usingGD) hold = std::make_unique<MutexLockHolder>(ts, gd_lock);
  const sstring &directory = ts.globals->picturesDirectory;
  sstring basePath = directory + base;
  std::unique_ptr<gdImage, ImageDeleter> image;
  if (FILE *in = std::fopen(basePath.c_str(), "rb")) {
    image.reset(gdImageCreateFromGif(in));
    std::fclose(in);
  }
  // A null image means either that the file could not be opened or that it could not be decoded as
  // a GIF.
  if (!image) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", basePath);
    return;
  }
  gdImage *im = image.get();
  const int transparent = gdImageGetTransparent(im);
  // A GIF's pixels are palette indexes, so changing the palette recolours the whole picture. The
  // transparent entry keeps its colour.
  for (int i = 0; i < gdImageColorsTotal(im); i++) {
    if (i == transparent) continue;
    im->red[i] = Lighten(im->red[i]);
    im->green[i] = Lighten(im->green[i]);
    im->blue[i] = Lighten(im->blue[i]);
  }
  REQUIRE_SEAM(ts, imageTagHooks.WriteGifFile_E, kBuiltinImagesCapability, );
  imageTagHooks.WriteGifFile_E(ts, im, directory + dimName, "default_permissions");
  CHECK_E_VOID(ts);
}

// Whether the page refers to the picture by a content identifier of the mail.
bool UsesContentId(ThreadStruct &ts, const sstring &name) {
  const bool errorPage = ts.globals->sparePageBuffer != nullptr;
  return ts.config->configuration_mode == "send_view_by_email" && !errorPage && name != "anim.gif";
}

}  // namespace

// Returns the complete tag, creating the picture file first if it is missing. A caller's size is
// used as given when both sides are nonzero. Otherwise the picture table is asked, then the size
// reported by CreateImage_E, then kFallbackSize.
sstring GenerateHTMLImageString_E(ThreadStruct &ts, const sstring &name, long width, long height, bool flag) {
  unsigned long createdWidth = 0, createdHeight = 0;
  if (!FileExists(ts, (ts.globals->picturesDirectory + name).c_str())) {
    if (!name.startsWith(kDimPrefix)) {
      REQUIRE_SEAM(ts, imageTagHooks.CreateImage_E, kBuiltinImagesCapability, sstring());
      imageTagHooks.CreateImage_E(ts, name.c_str(), createdWidth, createdHeight);
      CHECK_E(ts, sstring());
    } else if (ImagesAvailable(ts)) {
      sstring base = name.substr(kDimPrefixLength);
      // For "dim_up.gif" this call makes sure "up.gif" is in the directory before the lightened
      // copy is drawn from it. The returned tag is not needed.
      GenerateHTMLImageString_E(ts, base, width, height, flag);
      CHECK_E(ts, sstring());
      MakeDimCopy_E(ts, base, name);
      CHECK_E(ts, sstring());
    }
  }

  // One zero side is enough to take both sides from the table: a request for 12 by 0 on a picture
  // listed as 20 by 20 gives 20 by 20.
  if (width == 0 || height == 0) {
    REQUIRE_SEAM(ts, imageTagHooks.FindImageFile, kBuiltinImagesCapability, sstring());
    if (const ImageFile *image = imageTagHooks.FindImageFile(name.c_str())) {
      width = image->width;
      height = image->height;
    }
  }
  // A side is still 0 here when the picture is not in the table or its entry gives none. The
  // created size is known just on the call that made the file; later calls fall through to the
  // fallback.
  if (width == 0) width = createdWidth ? static_cast<long>(createdWidth) : kFallbackSize;
  if (height == 0) height = createdHeight ? static_cast<long>(createdHeight) : kFallbackSize;

  sstring address;
  // The content identifier is tested before inline data. It is a hash of the name alone, so
  // repeated uses of one picture share one identifier.
  if (UsesContentId(ts, name)) {
    address = sstring("cid:") + MD5String(name);
  } else if (PicturesInline(ts)) {
    address = GifDataAddress_E(ts, (ts.globals->picturesDirectory + name).c_str()).c_str();
    CHECK_E(ts, sstring());
  } else {
    address = ts.globals->picturesURL + name;
  }
  const char *escaped = EscapeStringForHTML_E(ts, address.c_str());
  CHECK_E(ts, sstring());
  std::string tag = "<img border=\"0\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" src=\"" + escaped + "\">";

  // While this buffer exists, the picture is handed to it whichever form of address the tag uses.
  if (ts.globals->mimeImagesBuffer) {
    AddImageToMIMEImagesBuffer_E(ts, ts.globals->picturesDirectory + name, name);
    CHECK_E(ts, sstring());
  }
  return sstring(tag.c_str(), tag.size());
}

void GenerateHTMLImage_E(ThreadStruct &ts, const sstring &name, long width, long height, bool flag) {
  sstring tag = GenerateHTMLImageString_E(ts, name, width, height, flag);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, tag.c_str());
  CHECK_E_VOID(ts);
}

// Gives the control and language subsystems access to the image tags. The language hook passes the
// name as a C string, so a small lambda converts it to the sstring the function takes.
void RegisterImageTagHooks() {
  controlHooks.GenerateHTMLImage_E = GenerateHTMLImage_E;
  languageHooks.GenerateHTMLImageString_E = [](ThreadStruct &ts, const char *name, long width, long height,
                                               bool flag) {
    return GenerateHTMLImageString_E(ts, name, width, height, flag);
  };
}

// --- Links between statistics pages.

namespace {

// Blanks, "+", "%", "&" and quotation marks fail this test because they have a meaning of their
// own in the query.
bool IsLinkSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == ':' || c == ',' || c == '*' || c == '_' || c == '-';
}

// The database field whose limit labels a link to view number view: the
// field of its one subview (the date/time field for a date graph); -1.
long ViewField(ThreadStruct &ts, long view) {
  std::vector<View *> &views = Views(ts);
  if (view < 0 || view >= static_cast<long>(views.size())) return -1;
  View *target = views[static_cast<size_t>(view)];
  // A view with several subviews, or none, has no single field to take a label from.
  if (target->subviews.size() != 1) return -1;
  const Subview &subview = *target->subviews[0];
  if (subview.dbFieldNum >= 0) return subview.dbFieldNum;
  if (subview.IsType(kDateGraphSubview)) return DBFieldNum(*ts.globals, kDateTimeDBField);
  return -1;
}

// Whether an item link to the target opens the overview instead of the
// view: items of fields that have no table below them.
bool OverviewRedirect_E(ThreadStruct &ts, FieldLimit &limit, long field) {
  DatabaseFieldFacts facts = GetDatabaseFieldFacts_E(ts, field);
  CHECK_E(ts, false);
  const long type = facts.logFieldType;
  // Items of these field types have nothing further to list once the page is limited to one. An
  // unlimited field still passes on to the tests below.
  if (type == kLogFieldTypeAgent || type == kLogFieldTypeSize || type == kLogFieldTypeInteger ||
      type == kLogFieldTypeFlat) {
    bool limited = limit.IsLimited_E(false);
    CHECK_E(ts, false);
    if (limited) return true;
  }
  // With suppressBottom 3, an item at level 3 or deeper goes to the overview, and zoomLimitReached
  // records that the depth limit was the reason. The unique_ptr frees the walker on each way out.
  if (facts.suppressBottom != 0 && !facts.includeBottom) {
    sstring text = limit.GetLimitAsString_E();
    CHECK_E(ts, false);
    std::unique_ptr<SuperItems> walk(GetSuperItems_E(ts, field, text.c_str(), false, false));
    CHECK_E(ts, false);
    if (walk && walk->GetCurrentSuperItemLevel() >= facts.suppressBottom) {
      ts.zoomLimitReached = true;
      return true;
    }
  }
  unsigned long subitems = limit.GetNumSubitems_E(0);
  CHECK_E(ts, false);
  return subitems == 0;
}

// The static export's file name of the target page in view number view.
sstring StaticPageName_E(ThreadStruct &ts, const PageDescriptor &target, long view) {
  // The name depends on nothing but the filters and the view number: filters F with view 3 hash
  // "F/3" and keep 20 characters. The same target therefore gets the same file name from whichever
  // page links to it. The leading "../" steps out of the linking page's own date directory.
  sstring directory = target.GetDateTimeDirectoryName_E();
  CHECK_E(ts, sstring());
  sstring filters = target.AsString_E();
  CHECK_E(ts, sstring());
  sstring file = MD5String(filters + "/" + std::to_string(view).c_str()).substr(0, 20);
  return "../" + directory + "/" + file + ".html";
}

// Whether the target is done or pending in the work list.
bool OnWorkList(const OfflineWorkList &list, const PageDescriptor &target, long view) {
  for (const auto *entries : {&list.done, &list.pending})
    for (const auto &entry : *entries)
      if (entry->viewIndex == view && *entry->page == target) return true;
  return false;
}

// The static form of the link; empty when the export does not follow it.
sstring StaticLink_E(ThreadStruct &ts, const PageDescriptor &target, long view) {
  OfflineWorkList *list = StaticExportWorkList(*ts.globals);
  if (!list) {
    RAISE_INTERNAL_ERROR(ts);
    return sstring();
  }
  const bool listed = OnWorkList(*list, target, view);
  // A target is followed when it is already listed, when it equals the page being written, or when
  // the click depth allows it. With clickDepth 1 and maxDepthOffline 2 a new target is followed
  // and queued at depth 2; from there 2 < 2 fails and further new targets get no link.
  bool follow = listed || (ts.pageDescriptor && *ts.pageDescriptor == target);
  if (!follow && ts.globals->currentSubview) {
    const Subview *subview = static_cast<const Subview *>(ts.globals->currentSubview);
    follow = list->clickDepth < subview->maxDepthOffline;
  }
  if (!follow) return sstring();
  // Queueing just unlisted targets keeps two pages that link to each other from growing the list
  // without end. The entry owns a copy of the page, since target belongs to the caller, but holds
  // ts as a plain pointer.
  if (!listed) {
    auto entry = std::make_unique<OfflinePageEntry>();
    entry->ts = &ts;
    entry->page = std::make_unique<PageDescriptor>(target);
    entry->viewIndex = view;
    entry->clickDepth = list->clickDepth + 1;
    entry->numFields = target.NumFields();
    list->pending.push_back(std::move(entry));
  }
  return StaticPageName_E(ts, target, view);
}

}  // namespace

// Makes text fit for one word of a query. Safe text passes unchanged, in %22 marks if quoted is
// set; text with any other character gets the marks regardless. Thus a b becomes %22a%20b%22, and
// empty text with quoted off stays empty.
sstring LinkWord(const sstring &text, bool quoted) {
  bool safe = true;
  for (unsigned long i = 0; i < text.length() && safe; i++) safe = IsLinkSafe(text[i]);
  if (safe) return quoted ? "%22" + text + "%22" : text;
  static const char kHex[] = "0123456789ABCDEF";
  std::string word = "%22";
  auto encode = [&](unsigned char c) {
    word += '%';
    word += kHex[c >> 4];
    word += kHex[c & 15];
  };
  for (unsigned long i = 0; i < text.length(); i++) {
    // The unsigned type keeps bytes above 127 from giving a negative index into kHex.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // These two are tested before the general encoding. A quotation mark written as %22 would look
    // like the mark that ends the word, so it becomes the code &034 instead, with 34 its decimal
    // character number.
    if (c == '"' || c == '&') {
      // A configuration character code, its "&" percent-encoded.
      word += c == '"' ? "%26034" : "%26038";
    } else if (IsLinkSafe(static_cast<char>(c))) {
      word += static_cast<char>(c);
    } else {
      encode(c);
    }
  }
  word += "%22";
  return sstring(word.c_str(), word.size());
}

// Sets label and link for a target page in the given view. The label is set before the tests that
// may give up the link, so a caller can still show it as plain text when link comes back empty.
// Both are cleared first, so nothing from an earlier call survives an early return.
void MakeLabelAndLink_E(ThreadStruct &ts, const PageDescriptor &, const PageDescriptor &targetPage, long view,
                        const sstring &extra, const char *anchor, const sstring &, bool sameView,
                        sstring &label, sstring &link) {
  label = "";
  link = "";
  PageDescriptor target(targetPage);
  ConfigStruct &c = *ts.config;
  GlobalsStruct &g = *ts.globals;

  bool overview = false;
  const long field = ViewField(ts, view);
  if (field >= 0) {
    FieldLimit *limit = target.GetFieldLimit(field);
    label = limit->GetLimitAsLabel_E();
    CHECK_E_VOID(ts);
    // Links that stay in the same view, such as option toggles, are not redirected to the
    // overview.
    if (!sameView) {
      overview = OverviewRedirect_E(ts, *limit, field);
      CHECK_E_VOID(ts);
    }
  }

  // A command-line page is kept as one file (its live controls are off):
  // no other page lies beside it, so its links are plain text, as the
  // static pages show a page they do not write.
  if (!g.interactive && c.configuration_mode == "view_statistics") return;

  // With a cutoff of 5, a target with 4 hits stays plain text and one with 5 gets its link.
  // Cutoffs of 0 and 1 skip the database tally, and interactive pages are exempt.
  if (c.page_hits_link_cutoff > 1 && !g.interactive) {
    HitTotals totals = Hits_E(ts, target);
    CHECK_E_VOID(ts);
    if (!sameView && totals.hits < static_cast<uint64_t>(c.page_hits_link_cutoff)) return;
  }

  if (c.configuration_mode == "generate_html_files") {
    link = StaticLink_E(ts, target, view);
    CHECK_E_VOID(ts);
    return;
  }

  const bool email = c.configuration_mode == "send_view_by_email";
  // A reader of the mail can reach the program just through running_statistics_url, so without it
  // there is nothing to link to.
  if (email && c.running_statistics_url.empty()) return;
  sstring reference = c.config_name;
  // An interactive page refers to the configuration it was opened with, or to a reference made
  // from the current path when none was named.
  if (g.interactive)
    reference = c.read_from_config_file.empty() ? TempConfigReference(g.currentConfigPathname)
                                                : c.read_from_config_file;
  // For a configuration called site the query starts with ?rfcf+%22site%22+cm+vs, and a view
  // number adds the filters and +asv+ with that number or the word overview.
  sstring query =
      (email ? c.running_statistics_url : executableName) + "?rfcf+" + LinkWord(reference, true) + "+cm+vs";
  if (view >= 0) {
    sstring filters = target.AsString_E();
    CHECK_E_VOID(ts);
    query += "+filters+" + LinkWord(filters, false) + "+asv+";
    query += overview ? sstring("overview") : sstring(std::to_string(view).c_str());
  }
  if (!extra.empty()) query += "+" + extra;
  sstring escaped = EscapeSpaces_E(ts, query, false);
  CHECK_E_VOID(ts);
  // HTML escaping comes last because the finished query is placed inside an attribute.
  const char *html = EscapeStringForHTML_E(ts, escaped.c_str());
  CHECK_E_VOID(ts);
  // The quotation marks are part of the link, so callers write href= directly before it. The
  // escaped query is copied here before the escaper is called again for the anchor.
  link = sstring("\"") + html;
  if (anchor) {
    const char *name = EscapeStringForHTML_E(ts, anchor);
    CHECK_E_VOID(ts);
    link += sstring("#") + name;
  }
  link += "\"";
}

void MakeLabelAndLinkDBFieldnum_E(ThreadStruct &ts, const PageDescriptor &current,
                                  const PageDescriptor &target, long field, const sstring &extra,
                                  const char *anchor, const sstring &further, bool sameView, sstring &label,
                                  sstring &link) {
  std::vector<View *> &views = Views(ts);
  for (size_t i = 0; i < views.size(); i++) {
    View *view = views[i];
    // The first visible view whose one subview shows this field wins, so the order of the views
    // decides between several.
    if (view->IsVisible() && view->subviews.size() == 1 && view->subviews[0]->dbFieldNum == field) {
      MakeLabelAndLink_E(ts, current, target, static_cast<long>(i), extra, anchor, further, sameView, label,
                         link);
      CHECK_E_VOID(ts);
      return;
    }
  }
  // With no matching view, the label still comes from the field's limit while the link stays
  // empty.
  label = "";
  link = "";
  if (field != -1) {
    label = target.GetFieldLimit(field)->GetLimitAsLabel_E();
    CHECK_E_VOID(ts);
  }
}

// Narrows the page's limit on field for as long as exactly one subitem has traffic. If /a/ holds
// traffic in /a/b/ alone and /a/b/ has two busy subitems, the limit ends at /a/b/. The date/time
// field is left as it is, and so is an unlimited field unless force is set.
void Optimize_E(ThreadStruct &ts, PageDescriptor &page, long field, bool force, unsigned long depth) {
  if (field == DBFieldNum(*ts.globals, kDateTimeDBField)) return;
  FieldLimit *limit = page.GetFieldLimit(field);
  if (!force) {
    bool limited = limit->IsLimited_E(false);
    CHECK_E_VOID(ts);
    if (!limited) return;
  }
  unsigned long counted = 0, only = 0;
  // Each subitem is measured on this copy, so the limit being stepped through on page is not
  // replaced during the loop.
  PageDescriptor row(page);
  // Two busy subitems already settle the answer, so the loop stops there and spares further
  // tallies.
  for (unsigned long item = limit->GetFirstSubitem_E(depth); item && counted < 2;
       item = limit->GetNextSubitem_E()) {
    CHECK_E_VOID(ts);
    row.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), item));
    CHECK_E_VOID(ts);
    HitTotals totals = Hits_E(ts, row);
    CHECK_E_VOID(ts);
    if (totals.hits != 0 || totals.bytes > 0) {
      counted++;
      only = item;
    }
  }
  CHECK_E_VOID(ts);
  ResetTempString(ts);
  if (counted != 1) return;
  // The limit variable must not be used after this replacement; the recursive call fetches the new
  // one from the page.
  page.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), only));
  CHECK_E_VOID(ts);
  Optimize_E(ts, page, field, force, depth + 1);
  CHECK_E_VOID(ts);
  ResetTempString(ts);
}

// Tells whether links can lead to a running program: from an interactive page, or from a mail that
// has running_statistics_url to point at. Static pages give false.
bool DirectQuarvelLinksAvailable(ThreadStruct &ts) {
  return ts.globals->interactive || (ts.config->configuration_mode == "send_view_by_email" &&
                                     !ts.config->running_statistics_url.empty());
}

sstring FileTitle_E(ThreadStruct &ts, const PageDescriptor &, bool, char *) {
  // AVERAGE is set before {TITLE} is expanded, so a value left by earlier work cannot enter the
  // title.
  SetLanguageModuleLocalVariable_E(ts, "AVERAGE", "false");
  CHECK_E(ts, sstring());
  const char *title = ProcessDocPage_E(ts, "{TITLE}");
  CHECK_E(ts, sstring());
  return title;
}

// Writes a whole link, or nothing at all, not even the text, when the target has no link. Given
// text is expanded as it is written; a null text falls back to the page title, which FileTitle_E
// has expanded already.
void GeneratePageLink_E(ThreadStruct &ts, const PageDescriptor &current, const PageDescriptor &target,
                        long view, const sstring &extra, const char *anchor, bool sameView,
                        const char *text) {
  sstring label, link;
  MakeLabelAndLink_E(ts, current, target, view, extra, anchor, "", sameView, label, link);
  CHECK_E_VOID(ts);
  if (link.empty()) return;
  AddToCGIPage_E(ts, "<a href=", link.c_str(), ">");
  CHECK_E_VOID(ts);
  if (text) {
    AddToCGIPageProcessed_E(ts, text);
  } else {
    sstring title = FileTitle_E(ts, target, false, nullptr);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, title.c_str());
  }
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</a>");
  CHECK_E_VOID(ts);
}
