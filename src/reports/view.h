// Views: the report pages of a profile.
//
// A View has a name, a page filter text ("inherit": the page's own filters
// apply) and an ordered list of subviews (reports/subview.h), each of which
// draws one block of the page.  The views of a profile are the list
// ConfigStruct::views, which owns them; a view owns its subviews.  In
// profiles they are the value of the option view_info (vi), written and read
// here:
//
//   view_info                       ("vi" in the short form)
//     standard
//     "<view name>"                 per view
//       <filters>
//       expanded | collapsed
//       <subview line>              per subview (Subview::AsString_E)
//       subview_end
//     view_end
//
// Names, types and subview filters are written between double quotes as
// they are, except that a double quote, "%" and "&" before a digit are
// escaped so that every text reads back as it was written.
//
// A View is one of the tree editor's configured objects (TreeObject); its
// editor rows are in reports/view_editor.cpp.  The default views of a
// new profile are made by SetViewDefaults_E.
//
// Views belong to the thread that owns their profile; nothing here locks.
#pragma once

#include <memory>
#include <vector>

#include "config/config_types.h"
#include "config/tree_object.h"
#include "core/sstring.h"
#include "reports/subview.h"

struct ThreadStruct;
struct GlobalsStruct;
class ConfigCommand;

class View : public TreeObject {
 public:
  // An empty, collapsed view with the filters "inherit".
  explicit View(ThreadStruct &ts);
  // A deep copy: the same name, filters and state, and a copy of every
  // subview in the same order.
  View(const View &other);
  View &operator=(const View &) = delete;
  ~View() override = default;

  // The view's rows in the tree editor of the administration pages, and
  // one submitted field of them: subitem -1 for the view's name, else the
  // index of the subview (reports/view_editor.h).  A subitem that names no
  // subview changes nothing.
  void AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) override;
  void SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                              long subitem) override;
  View *Clone() const override { return new View(*this); }

  // True when some subview is shown in the current output mode: its show
  // flag on interactive pages, its showOffline flag otherwise.  A view
  // without subviews is not visible.
  bool IsVisible() const;

  // The text of the view, from its name line to its "subview_end" line;
  // "" with the error set when a subview's text fails.
  sstring AsString_E(bool shortForm);
  // Reads one view from the word after position; "view_end" where the name
  // is expected sets endMarker.  Subviews of database fields the profile
  // does not have are dropped.
  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, const char *source,
                       ConfigTokenPos end, ConfigurationType type);

  ThreadStruct *ts;
  sstring name;
  std::vector<std::unique_ptr<Subview>> subviews;
  sstring filters;
  // Set only by the reader, on the view that read "view_end".
  bool endMarker = false;
};

// Deletes every view of the state's configuration and leaves an empty
// list; the page state's current view and subview are forgotten with them.
void ClearViews_E(GlobalsStruct &globals);
// The views of the thread's configuration, the list made when missing.
std::vector<View *> &Views(ThreadStruct &ts);

// The whole view_info text of the thread's configuration ("vi" and the
// flags "t" / "f" in the short form); "" with the error set on failure.
sstring GetAllViewsAsString_E(ThreadStruct &ts, bool shortForm);
// The reader of view_info, by the cursor convention of the structured
// options (config/config_hooks.h).  A layout word other than "standard"
// fails with "{ERROR_INVALID_VI_LAYOUT}" (PARAM1 the source) and changes
// nothing.  Reading a log-format list or a profile list reads the views and
// keeps none; a syslog-required log format adds its views to the list; any
// other reading replaces the list.  At an error the views read before it
// stay.
void GetViewsFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                          const char *source, ConfigTokenPos end, ConfigurationType type);

// Replaces the views of the thread's configuration by the standard set made
// from its database fields (one view per field and computed report, the
// session reports when sessions can be analysed, and a single-page
// summary).  The caller writes the configuration.
void SetViewDefaults_E(ThreadStruct &ts);
// Field codes of AddDefaultView_E besides -1 (a subview type) and database
// field numbers.
inline constexpr long kTopPagesView = -98765;
inline constexpr long kTopDaysView = -98766;
inline constexpr long kBrokenLinksView = -98764;
// Appends one view of one subview: of the subview type typeIndex (field
// code -1), of a database field (a field number), or the top pages, top
// days or broken links view.
void AddDefaultView_E(ThreadStruct &ts, long typeIndex, long fieldCode);

// The label of the table view of database field n: the expanded text of
// VIEW_LABEL_FOR_FIELD_ + the field's name when the dictionary has one,
// else VIEW_LABEL_FOR_GENERIC_FIELD with FIELD set to the name; "" for -1
// and after a failure.
sstring TableViewLabel_E(ThreadStruct &ts, long n);

// Registers the view_info reader and writer, the deleter of views, the
// default views of the configuration language and the subview query of the
// log formats.  Called once by main at start-up.
void RegisterViewHooks();
