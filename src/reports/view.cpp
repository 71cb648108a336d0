/*
 * Keeps the list of views of a profile and converts it to and from the view_info text. Reading is
 * nested: the list reader makes one view at a time, each view reads its own subviews from the
 * position passed along by reference, and an end marker stops each loop. Writing walks the same
 * structure in the same order, so a change to one side needs the matching change to the other. The
 * list holds raw owning pointers, while a view holds its subviews by unique_ptr.
 */
#include "reports/view.h"

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "logformat/log_field_info.h"
#include "logformat/logformat_hooks.h"

namespace {

// Every view of the list deleted, the list left empty.
void DeleteViews(std::vector<View *> &views) {
  for (View *view : views) delete view;
  views.clear();
}

// The first subview (in view and subview order) of type "field:" + field.
bool FindSubviewOfField(ThreadStruct &ts, const sstring &field, sstring &subview, sstring &view) {
  // Looks at the list directly instead of through Views(), so a mere query does not create one.
  if (!ts.config->views) return false;
  const sstring type = sstring("field:") + field;
  for (const View *candidate : *ts.config->views) {
    for (const std::unique_ptr<Subview> &block : candidate->subviews) {
      if (block->type == type) {
        subview = block->name;
        view = candidate->name;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

View::View(ThreadStruct &ts) : ts(&ts), filters("inherit") {}

// endMarker is not copied, so a copy starts with it false. The subviews are held by unique_ptr and
// need a new object each.
View::View(const View &other) : TreeObject(other), ts(other.ts), name(other.name), filters(other.filters) {
  subviews.reserve(other.subviews.size());
  for (const std::unique_ptr<Subview> &subview : other.subviews)
    subviews.push_back(std::make_unique<Subview>(*subview));
}

bool View::IsVisible() const {
  const bool interactive = ts->globals->interactive;
  for (const std::unique_ptr<Subview> &subview : subviews) {
    if (interactive ? subview->show : subview->showOffline) return true;
  }
  return false;
}

sstring View::AsString_E(bool shortForm) {
  sstring text = "  " + QuotedViewInfoWord(name) + "\n";
  sstring filterWord = EscapeForConfig_E(*ts, filters);
  CHECK_E(*ts, sstring());
  text += "    " + filterWord + "\n";
  text += expanded ? "    expanded\n" : "    collapsed\n";
  for (const std::unique_ptr<Subview> &subview : subviews) {
    sstring line = subview->AsString_E(shortForm);
    CHECK_E(*ts, sstring());
    text += "    " + line + "\n";
  }
  text += "    subview_end\n";
  return text;
}

void View::GetFromConfig_E(ThreadStruct &t, ConfigCommand *command, ConfigTokenPos &position,
                           const char *source, ConfigTokenPos end, ConfigurationType type) {
  ConfigWordReader words{t, command, source, position, end};
  sstring word = words.Text();
  CHECK_E_VOID(t);
  if (word == "view_end") {
    endMarker = true;
    return;
  }
  name = word;
  filters = words.Text();
  sstring expandedWord = words.Text();
  // This one check covers both the filters word and the expanded word.
  CHECK_E_VOID(t);
  // Any word other than "expanded" reads as collapsed.
  expanded = expandedWord == "expanded";
  for (;;) {
    std::unique_ptr<Subview> subview = Subview::ToRead(t);
    subview->GetFromConfig_E(t, command, position, source, end, type);
    CHECK_E_VOID(t);
    if (subview->endMarker) return;
    if (subview->type.startsWith("field:")) {
      // A subview of a field the profile no longer has is dropped.
      long field = GetDBFieldNumFromFieldName_E(t, subview->type.substr(6));
      CHECK_E_VOID(t);
      // The dropped subview's words have already been consumed, so the loop goes on with the next
      // subview.
      if (field == -1) continue;
    }
    subviews.push_back(std::move(subview));
  }
}

std::vector<View *> &Views(ThreadStruct &ts) {
  if (!ts.config->views) ts.config->views = new std::vector<View *>;
  return *ts.config->views;
}

void ClearViews_E(GlobalsStruct &globals) {
  ConfigStruct *config = globals.config;
  if (!config) return;
  if (config->views) {
    DeleteViews(*config->views);
    delete config->views;
  }
  config->views = new std::vector<View *>;
  // These may point at the views just deleted, so they must not outlive them.
  globals.currentView = nullptr;
  globals.currentSubview = nullptr;
}

sstring GetAllViewsAsString_E(ThreadStruct &ts, bool shortForm) {
  sstring text = shortForm ? "vi\n" : "view_info\n";
  text += "  standard\n";
  for (View *view : Views(ts)) {
    sstring viewText = view->AsString_E(shortForm);
    CHECK_E(ts, sstring());
    text += viewText;
  }
  text += "  view_end";
  return text;
}

void GetViewsFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                          const char *source, ConfigTokenPos end, ConfigurationType type) {
  ConfigWordReader words{ts, command, source, position, end};
  sstring layout = words.Text();
  CHECK_E_VOID(ts);
  if (layout != "standard") {
    RaiseInvalidLayout(ts, "{ERROR_INVALID_VI_LAYOUT}", source);
    return;
  }
  // Listing log formats or profiles reads the views only to find where
  // they end.
  const bool keep = type != ConfigTypeLogFormatList && type != ConfigTypeConfigList;
  // Clearing waits until the layout word has been accepted. When the views are not kept, the
  // existing list is left alone.
  if (keep && type != ConfigTypeSyslogRequiredLogFormat) ClearViews_E(*ts.globals);
  for (;;) {
    // The unique_ptr frees the view at an error, at the end marker and when views are not kept;
    // only release() below hands it to the list.
    auto view = std::make_unique<View>(ts);
    view->GetFromConfig_E(ts, command, position, source, end, type);
    CHECK_E_VOID(ts);
    if (view->endMarker) return;
    if (keep) Views(ts).push_back(view.release());
  }
}

void RegisterViewHooks() {
  RegisterStructuredOption("vi", GetViewsFromConfig_E, [](ThreadStruct &ts, bool shortForm, bool) {
    return GetAllViewsAsString_E(ts, shortForm);
  });
  HookedDeleter<View>::Delete = [](View *view) { delete view; };
  configHooks.SetViewDefaults_E = SetViewDefaults_E;
  logFormatHooks.FindSubviewOfField = FindSubviewOfField;
}
