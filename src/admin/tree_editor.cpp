#include "admin/tree_editor.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "admin/startup.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "config/tree_object.h"
#include "control/actions.h"
#include "control/scheduling.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/xref_group.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logfilter/log_filter.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logsource/log_source_info.h"
#include "options/post_config.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "tables/help_links.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"

namespace {

// One list of the request as the editor sees it: entries by position.
class TreeList {
 public:
  virtual ~TreeList() = default;
  virtual long Size() const = 0;
  virtual TreeObject *At(long i) const = 0;
  // Deletes entry i.
  virtual void Remove(long i) = 0;
  virtual void Swap(long i, long j) = 0;
  // Takes object (an object of the list's class) into position i; false
  // (and object deleted) for an object of another class.
  virtual bool Insert(long i, TreeObject *object) = 0;
};

template <class T>
class TypedTreeList : public TreeList {
 public:
  explicit TypedTreeList(std::vector<T *> &list) : list_(list) {}
  long Size() const override { return static_cast<long>(list_.size()); }
  TreeObject *At(long i) const override { return list_[static_cast<size_t>(i)]; }
  void Remove(long i) override {
    delete list_[static_cast<size_t>(i)];
    list_.erase(list_.begin() + i);
  }
  void Swap(long i, long j) override {
    std::swap(list_[static_cast<size_t>(i)], list_[static_cast<size_t>(j)]);
  }
  bool Insert(long i, TreeObject *object) override {
    T *typed = dynamic_cast<T *>(object);
    if (!typed) {
      delete object;
      return false;
    }
    list_.insert(list_.begin() + i, typed);
    return true;
  }

 private:
  std::vector<T *> &list_;
};

// One type of list: its key, label key and help topic, how to reach the
// request's list (null when the profile has none) and how to make a new
// entry.
struct TreeType {
  const char *key;
  const char *labelKey;
  const char *helpTopic;  // null: no help row
  std::function<std::unique_ptr<TreeList>(ThreadStruct &)> list;
  std::function<TreeObject *(ThreadStruct &)> create;
};

template <class T>
TreeType Editable(const char *key, const char *labelKey, const char *helpTopic,
                  std::vector<T *> *(*reach)(ThreadStruct &), T *(*make)(ThreadStruct &)) {
  return {key, labelKey, helpTopic,
          [reach](ThreadStruct &ts) -> std::unique_ptr<TreeList> {
            std::vector<T *> *list = reach(ts);
            if (!list) return nullptr;
            return std::make_unique<TypedTreeList<T>>(*list);
          },
          [make](ThreadStruct &ts) -> TreeObject * { return make(ts); }};
}

// The lists the editor knows, one line each.
const std::vector<TreeType> &TreeTypes() {
  static const std::vector<TreeType> types = {
      Editable<LogFieldInfo>(
          "logfield", "TREE_TYPE_LOG_FIELD", "lfi", [](ThreadStruct &ts) { return ts.config->logFields; },
          [](ThreadStruct &ts) { return new LogFieldInfo(*ts.globals, *ts.config); }),
      Editable<DatabaseFieldInfo>(
          "dbfield", "TREE_TYPE_DATABASE_FIELD", "dfi",
          [](ThreadStruct &ts) {
            DatabaseInfo *info = GetDatabaseInfo(ts);
            return info ? &info->databaseFields : nullptr;
          },
          [](ThreadStruct &ts) { return new DatabaseFieldInfo(*ts.globals, *ts.config); }),
      Editable<LogFilter>(
          "logfilter", "TREE_TYPE_LOG_FILTER", "docs-filters",
          [](ThreadStruct &ts) { return ts.config->logFilters; },
          [](ThreadStruct &) { return new LogFilter(); }),
      Editable<LogFilter>(
          "logparsingfilter", "TREE_TYPE_LOG_PARSING_FILTER", "docs-filters",
          [](ThreadStruct &ts) { return ts.config->logParsingFilters; },
          [](ThreadStruct &) { return new LogFilter(); }),
      Editable<ScheduledItem>(
          "scheduledaction", "TREE_TYPE_SCHEDULED_ACTION", nullptr,
          [](ThreadStruct &ts) { return &ScheduledItems(ts); },
          [](ThreadStruct &) { return new ScheduledItem(); }),
      Editable<View>(
          "view", "TREE_TYPE_VIEW", "vi", [](ThreadStruct &ts) { return &Views(ts); },
          [](ThreadStruct &ts) { return new View(ts); }),
      Editable<LogSourceInfo>(
          "logsource", "TREE_TYPE_LOG_SOURCE", "lsu", [](ThreadStruct &ts) { return ts.config->logSources; },
          [](ThreadStruct &) {
            auto *source = new LogSourceInfo();
            source->type = "local";
            return source;
          }),
  };
  return types;
}

const TreeType *FindType(const sstring &type) {
  for (const TreeType &known : TreeTypes())
    if (type == known.key) return &known;
  return nullptr;
}

sstring Number(long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

sstring Label_E(ThreadStruct &ts, const char *key) {
  sstring label = GetLanguageModuleVariable_E(ts, key);
  CHECK_E(ts, sstring());
  return label;
}

void Write_E(ThreadStruct &ts, const sstring &text) {
  AddAdminPageText_E(ts, text);
  CHECK_E_VOID(ts);
}

void WriteExpanded_E(ThreadStruct &ts, const char *text) {
  AddToCGIPageProcessed_E(ts, text);
  CHECK_E_VOID(ts);
}

// The HTML-escaped address of a built-in picture.
sstring PictureURL_E(ThreadStruct &ts, const char *name) {
  return AdminHTML_E(ts, ts.globals->picturesURL + name);
}

sstring Blanks_E(ThreadStruct &ts, int count) {
  sstring blank = GenerateHTMLImageString_E(ts, "blank.gif", 14, 12, false);
  CHECK_E(ts, sstring());
  sstring text;
  for (int i = 0; i < count; i++) text += blank;
  return text;
}

// <input type="image"> of a button; the duplicate button's source is
// written without quotation marks, as the create row's is not.
sstring ImageInput_E(ThreadStruct &ts, const sstring &name, const char *picture, bool quotedSource = true) {
  sstring escapedName = AdminHTML_E(ts, name);
  CHECK_E(ts, sstring());
  sstring url = PictureURL_E(ts, picture);
  CHECK_E(ts, sstring());
  return "<input type=\"image\" name=\"" + escapedName +
         "\" border=\"0\" width=\"14\" height=\"12\" src=" + (quotedSource ? "\"" + url + "\"" : url) + ">";
}

void SetObjectName_E(ThreadStruct &ts, const sstring &label) {
  SetLanguageModuleLocalVariable_E(ts, "OBJECTNAME", InertText(label));
  CHECK_E_VOID(ts);
}

// The expand-all or collapse-all row.
void AllRow_E(ThreadStruct &ts, const char *words, const sstring &label, const char *picture,
              const char *textKey) {
  sstring blanks = Blanks_E(ts, 3);
  CHECK_E_VOID(ts);
  sstring input = ImageInput_E(ts, words + label, picture);
  CHECK_E_VOID(ts);
  Write_E(ts, "<tr><td valign=\"top\">\n" + blanks + input + "\n</td><td>\n");
  CHECK_E_VOID(ts);
  SetObjectName_E(ts, label);
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, textKey);
  CHECK_E_VOID(ts);
  Write_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);
}

void HelpLink_E(ThreadStruct &ts, const char *topic) {
  AddLinkStart_E(ts, ("ho+" + sstring(topic)).c_str(), true);
  CHECK_E_VOID(ts);
  GenerateHTMLImage_E(ts, "info.gif", 12, 12, false);
  CHECK_E_VOID(ts);
  AddLinkEnd_E(ts);
  CHECK_E_VOID(ts);
}

bool IsFilterType(const sstring &type) {
  return type == "logfilter" || type == "logparsingfilter";
}

// The setup the view list needs before it is drawn or changed.
void PrepareViews_E(ThreadStruct &ts) {
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  if (configHooks.DatabaseInitialized && configHooks.InitializeDatabase_E &&
      !configHooks.DatabaseInitialized(ts.globals->databaseInfo)) {
    configHooks.InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
}

// The type of the key; an internal error for a key that names no list.
const TreeType *EditableType_E(ThreadStruct &ts, const sstring &type) {
  const TreeType *found = FindType(type);
  if (!found) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  return found;
}

// --- Form handling.

// The number after the first occurrence of c in text at or after from; -1
// when there is none.
long NumberAfter(const std::string &s, char c, size_t from = 0) {
  size_t at = s.find(c, from);
  if (at == std::string::npos || at + 1 >= s.size() || s[at + 1] < '0' || s[at + 1] > '9') return -1;
  return std::strtol(s.c_str() + at + 1, nullptr, 10);
}

// A button press: the entry, and the subitem or -1.
struct Press {
  long item = -1;
  long subitem = -1;
  bool given = false;
  void Set(long i, long j) {
    item = i;
    subitem = j;
    given = true;
  }
  bool Names(long i) const { return given && item == i; }
};

struct Presses {
  Press remove, lower, duplicate, expand, collapse;
  bool expandAll = false, collapseAll = false;
  // Subviews of a view: (view, subview); all subviews of a view.
  Press subRemove, subLower, subDuplicate, subExpand, subCollapse;
  long subExpandAllOf = -1, subCollapseAllOf = -1;
};

// Whether the form field name presses a button of the list labelled label
// (and subLabel for the views' subviews), recorded into presses.
bool ReadButton(ThreadStruct &ts, const sstring &name, const sstring &label, const sstring &subLabel,
                Presses &presses) {
  std::string s(name.c_str(), name.length());
  for (char &c : s)
    if (c == '+') c = ' ';
  const sstring w(s.c_str(), s.length());
  const size_t open = s.find('(');
  const long m = NumberAfter(s, '(');
  const long l2 = open == std::string::npos ? -1 : NumberAfter(s, ',', open);
  const bool x = w.endsWith(".x");
  auto starts = [&](const char *words, const sstring &forLabel, const char *after) {
    return !forLabel.empty() && w.startsWith(sstring(words) + forLabel + after);
  };
  auto target = [&](long item, long subitem) {
    ts.treeEditTargetItem = item;
    ts.treeEditTargetSubitem = subitem;
  };
  bool pressed = true;
  if (x && starts("delete this ", label, " (")) {
    presses.remove.Set(m, -1);
  } else if (x && starts("lower this ", label, " (")) {
    presses.lower.Set(m, -1);
    target(m, -1);
  } else if (starts("duplicate this ", label, " (")) {
    presses.duplicate.Set(m, -1);
    target(m, -1);
  } else if (x && starts("expand this ", label, " (")) {
    presses.expand.Set(m, -1);
    target(m, -1);
  } else if (x && starts("collapse this ", label, " (")) {
    presses.collapse.Set(m, -1);
    target(m, -1);
  } else if (x && starts("expand every ", subLabel, " (")) {
    presses.subExpandAllOf = m;
  } else if (x && starts("collapse every ", subLabel, " (")) {
    presses.subCollapseAllOf = m;
  } else if (x && starts("expand every ", label, "")) {
    presses.expandAll = true;
  } else if (x && starts("collapse every ", label, "")) {
    presses.collapseAll = true;
  } else if (x && starts("delete this ", subLabel, " (")) {
    presses.subRemove.Set(m, l2);
  } else if (x && starts("lower this ", subLabel, " (")) {
    presses.subLower.Set(m, l2);
    target(m, -1);
  } else if (x && starts("duplicate this ", subLabel, " (")) {
    presses.subDuplicate.Set(m, l2);
    target(m, -1);
  } else if (x && starts("expand this ", subLabel, " (")) {
    presses.subExpand.Set(m, l2);
    target(m, l2);
  } else if (x && starts("collapse this ", subLabel, " (")) {
    presses.subCollapse.Set(m, l2);
    target(m, l2);
  } else {
    pressed = false;
  }
  if (pressed) ts.treeEditActionTaken = true;
  return pressed;
}

// Whether the form holds a field or a button of the list.
bool FormConcernsList(ThreadStruct &ts, const sstring &type, const sstring &label, const sstring &subLabel) {
  const sstring fieldPrefix = "treevar_" + type + "_";
  for (const auto &[name, value] : *ts.globals->cgiVariables) {
    if (name.startsWith(fieldPrefix)) return true;
    Presses ignored;
    const long item = ts.treeEditTargetItem, subitem = ts.treeEditTargetSubitem;
    const bool taken = ts.treeEditActionTaken;
    const bool pressed = ReadButton(ts, name, label, subLabel, ignored);
    ts.treeEditTargetItem = item;
    ts.treeEditTargetSubitem = subitem;
    ts.treeEditActionTaken = taken;
    if (pressed) return true;
  }
  return false;
}

// The subview buttons of view number i; true when one of them named it.
// changed is set for every change but the first subview of a view without
// any.
bool HandleSubviewPresses(ThreadStruct &ts, View &view, long i, const Presses &p, bool &changed) {
  auto &subviews = view.subviews;
  const long count = static_cast<long>(subviews.size());
  const auto at = [&](long j) { return subviews.begin() + j; };
  if (p.subRemove.Names(i)) {
    const long j = p.subRemove.subitem;
    if (j >= 0 && j < count) {
      subviews.erase(at(j));
      changed = true;
    }
    return true;
  }
  if (p.subLower.Names(i)) {
    const long j = p.subLower.subitem;
    if (j >= 0 && j + 1 < count) {
      std::swap(subviews[static_cast<size_t>(j)], subviews[static_cast<size_t>(j + 1)]);
      changed = true;
    }
    return true;
  }
  if (p.subDuplicate.Names(i)) {
    const long j = p.subDuplicate.subitem;
    if (j >= 0 && j < count) {
      subviews.insert(at(j), std::make_unique<Subview>(*subviews[static_cast<size_t>(j)]));
      changed = true;
    } else if (count == 0 && j == 0) {
      subviews.push_back(std::make_unique<Subview>(ts));
    }
    return true;
  }
  for (const auto &[press, open] : {std::pair{&p.subExpand, true}, std::pair{&p.subCollapse, false}}) {
    if (!press->Names(i)) continue;
    const long j = press->subitem;
    if (j >= 0 && j < count) {
      subviews[static_cast<size_t>(j)]->expanded = open;
      changed = true;
    }
    return true;
  }
  if (p.subExpandAllOf == i || p.subCollapseAllOf == i) {
    for (auto &subview : subviews) subview->expanded = p.subExpandAllOf == i;
    changed = true;
    return true;
  }
  return false;
}

// The second pass: at most one change (expanding or collapsing every entry
// goes through all of them); true when the list changed.
bool PerformPresses_E(ThreadStruct &ts, TreeList &list, const Presses &p, bool views) {
  bool changed = false;
  for (long i = 0; i < list.Size(); i++) {
    TreeObject *entry = list.At(i);
    if (p.remove.Names(i)) {
      entry->CheckDelete_E(ts);
      CHECK_E(ts, false);
      list.Remove(i);
      return true;
    }
    if (p.lower.Names(i)) {
      if (i + 1 >= list.Size()) return false;
      list.Swap(i, i + 1);
      return true;
    }
    if (p.duplicate.Names(i)) {
      TreeObject *copy = entry->Clone();
      entry->expanded = true;
      copy->AfterDuplicate_E(ts);
      if (ts.errorOccurred) {
        delete copy;
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return false;
      }
      if (!list.Insert(i, copy)) {
        RAISE_INTERNAL_ERROR(ts);
        return false;
      }
      return true;
    }
    if (p.expand.Names(i) || p.collapse.Names(i)) {
      entry->expanded = p.expand.Names(i);
      return true;
    }
    if (p.expandAll || p.collapseAll) {
      entry->expanded = p.expandAll;
      changed = true;
    }
    if (views) {
      if (View *view = dynamic_cast<View *>(entry); view && HandleSubviewPresses(ts, *view, i, p, changed))
        return changed;
    }
  }
  return changed;
}

// The profile's file that an edited list is written to: the temporary
// "interview" configuration for a profile without a name or while log data
// is added, else its file in Configs.
sstring EditedConfigurationPath_E(ThreadStruct &ts) {
  const ConfigStruct &c = *ts.config;
  if (c.config_name.empty() || c.interview == "addlogdata") return GetTempConfigFilename_E(ts, "interview");
  const sstring &name = c.config_name;
  for (const char *divider : {"/", "\\"}) {
    if (name.contains(divider)) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", divider);
      CHECK_E(ts, sstring());
      RAISE_ERROR(ts, "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}");
      return sstring();
    }
  }
  if (name.startsWith('.')) {
    RAISE_INTERNAL_ERROR(ts);
    return sstring();
  }
  return GetLogAnalysisInfoDirectory() + "Configs/" + name;
}

// What a list's entries were before the form's fields were applied: the
// names of database fields, log fields and views, and what each log source
// lacked.  The checks after the fields compare with it.
struct ListBefore {
  std::vector<sstring> names;
  std::vector<const char *> missing;
};

ListBefore TakeListBefore(const sstring &type, TreeList &list) {
  ListBefore before;
  for (long i = 0; i < list.Size(); i++) {
    TreeObject *entry = list.At(i);
    if (type == "dbfield") {
      before.names.push_back(static_cast<DatabaseFieldInfo *>(entry)->name);
    } else if (type == "logfield") {
      before.names.push_back(static_cast<LogFieldInfo *>(entry)->name);
    } else if (type == "view") {
      before.names.push_back(static_cast<View *>(entry)->name);
    } else if (type == "logsource") {
      before.missing.push_back(static_cast<LogSourceInfo *>(entry)->MissingPart());
    }
  }
  return before;
}

// A database field that the submitted values gave the name of another is
// refused: the database would hold two fields of one name, which no scan
// accepts.  A copy made by the duplicate button keeps its name until it is
// edited.
void CheckDatabaseFieldName_E(ThreadStruct &ts, TreeList &list, long i, const ListBefore &before) {
  const sstring &name = static_cast<DatabaseFieldInfo *>(list.At(i))->name;
  if (static_cast<size_t>(i) < before.names.size() && name == before.names[static_cast<size_t>(i)]) return;
  for (long j = 0; j < list.Size(); j++) {
    if (j != i && static_cast<DatabaseFieldInfo *>(list.At(j))->name == name) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_DUPLICATE_DATABASE_FIELD}", name);
      return;
    }
  }
}

// A view is chosen and linked by its name: a view renamed to nothing or to
// the name of another is refused.
void CheckViewName_E(ThreadStruct &ts, TreeList &list, long i, const ListBefore &before) {
  const sstring &name = static_cast<View *>(list.At(i))->name;
  const sstring old =
      static_cast<size_t>(i) < before.names.size() ? before.names[static_cast<size_t>(i)] : "";
  if (name == old) return;
  if (name.empty()) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_VIEW_NAME_EMPTY}", old);
    return;
  }
  for (long j = 0; j < list.Size(); j++) {
    if (j != i && static_cast<View *>(list.At(j))->name == name) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_DUPLICATE_VIEW_NAME}", old, name);
      return;
    }
  }
}

// A log source whose file, command or server the form emptied would read
// nothing, or the working directory: refused.  An entry that named nothing
// before (a new one, one whose type was just changed) is left to be filled.
void CheckLogSource_E(ThreadStruct &ts, TreeList &list, long i, const ListBefore &before) {
  const sstring *text = nullptr;
  const char *missing = static_cast<LogSourceInfo *>(list.At(i))->MissingPart(&text);
  if (!missing || static_cast<size_t>(i) >= before.missing.size() || before.missing[static_cast<size_t>(i)])
    return;
  const sstring lacks = Label_E(ts, missing);
  CHECK_E_VOID(ts);
  RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_SOURCE_EMPTIED}", Number(i + 1), lacks, *text);
}

// The checks of one entry whose fields the form gave, once every field is
// in: what would break the profile or a later build is refused.
void CheckEditedEntry_E(ThreadStruct &ts, const TreeType &found, TreeList &list, long i,
                        const ListBefore &before) {
  const sstring type = found.key;
  if (IsFilterType(type)) {
    LogFilter *filter = static_cast<LogFilter *>(list.At(i));
    filter->CheckPatterns_E(ts, found.labelKey, i + 1);
    CHECK_E_VOID(ts);
    filter->CheckNumbers_E(ts, found.labelKey, i + 1);
  } else if (type == "dbfield") {
    CheckDatabaseFieldName_E(ts, list, i, before);
  } else if (type == "logfield") {
    if (static_cast<size_t>(i) < before.names.size())
      static_cast<LogFieldInfo *>(list.At(i))->CheckRename_E(ts, before.names[static_cast<size_t>(i)]);
  } else if (type == "view") {
    CheckViewName_E(ts, list, i, before);
  } else if (type == "logsource") {
    CheckLogSource_E(ts, list, i, before);
  }
}

// Whether an error stops the handling: always, unless its refusals are
// collected, which takes the message and clears the error.
bool Stops(ThreadStruct &ts, std::vector<sstring> *refusals) {
  if (!ts.errorOccurred) return false;
  if (!refusals || sstring(ErrorStreamText(ts)).startsWith(kNoErrorExit)) return true;
  RegisterError(ts);
  refusals->push_back(ts.errorMessage);
  ResetErrorStream(ts);
  return false;
}

// keptXrefs: for "dbfield", the cross-reference groups as they were before
// the change, read back so that the groups follow the fields' new order.
void WriteChangedList_E(ThreadStruct &ts, const sstring &type, const sstring &keptXrefs) {
  if (type == "scheduledaction") {
    WriteSchedule_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  DatabaseFieldInfo::ForceAllLogFieldNumRecompute(ts);
  CHECK_E_VOID(ts);
  if (type == "dbfield") {
    ReadConfigString_E(ts, keptXrefs, "(internal config restoring xrefs)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
  }
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  sstring path = EditedConfigurationPath_E(ts);
  CHECK_E_VOID(ts);
  ts.globals->currentConfigPathname = path;
  WriteConfigFile_E(ts, path);
  CHECK_E_VOID(ts);
}

}  // namespace

TreeObject *CreateTreeObject_E(ThreadStruct &ts, const sstring &type) {
  const TreeType *found = EditableType_E(ts, type);
  CHECK_E(ts, nullptr);
  TreeObject *object = found->create(ts);
  CHECK_E(ts, nullptr);
  return object;
}

void AddTreeAnnotation_E(ThreadStruct &ts, const sstring &type) {
  const TreeType *found = EditableType_E(ts, type);
  CHECK_E_VOID(ts);
  if (type == "logfield") {
    AddFontStartToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    WriteExpanded_E(ts, "{LOG_FIELD_EDITOR_NOTE}<p>\n");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
  } else if (type == "view") {
    PrepareViews_E(ts);
    CHECK_E_VOID(ts);
  }
  std::unique_ptr<TreeList> list = found->list(ts);
  CHECK_E_VOID(ts);
  if (!list) return;
  const sstring label = Label_E(ts, found->labelKey);
  CHECK_E_VOID(ts);
  const long count = list->Size();
  const bool single = type == "logsource" && count == 1;

  for (const char *picture :
       {"down14.gif", "right14.gif", "x.gif", "duplicate.gif", "lower.gif", "rright.gif", "ddown.gif"}) {
    GenerateHTMLImageString_E(ts, picture, 14, 12, false);
    CHECK_E_VOID(ts);
  }
  if (!single) {
    Write_E(ts,
            "<table border=\"0\" width=\"100%\" align=\"center\" cellspacing=\"0\">\n"
            "<tr><td colspan=\"3\" align=\"left\" bgcolor=\"#ffffc0\">\n");
    CHECK_E_VOID(ts);
    SetObjectName_E(ts, label);
    CHECK_E_VOID(ts);
    struct Picture {
      const char *variable, *name;
    };
    static const Picture pictures[] = {{"X_GIF", "x.gif"},
                                       {"LOWER_GIF", "lower.gif"},
                                       {"DUPLICATE_GIF", "duplicate.gif"},
                                       {"RIGHT_GIF", "right14.gif"}};
    for (const Picture &picture : pictures) {
      if (count == 0 && sstring(picture.variable) != "DUPLICATE_GIF") continue;
      sstring tag = GenerateHTMLImageString_E(ts, picture.name, 14, 12, false);
      CHECK_E_VOID(ts);
      SetLanguageModuleLocalVariable_E(ts, picture.variable, tag);
      CHECK_E_VOID(ts);
    }
    Write_E(ts, "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
    CHECK_E_VOID(ts);
    WriteExpanded_E(ts, count ? "{TREE_EDITOR_INSTRUCTIONS}" : "{TREE_EDITOR_INSTRUCTIONS_CREATE_ONLY}");
    CHECK_E_VOID(ts);
    Write_E(ts,
            "</td></tr>\n<tr><td bgcolor=\"#ffffc0\" width=\"5\"><spacer type=\"block\" width=\"5\" "
            "height=\"5\"></td>\n<td width=\"99%\">\n");
    CHECK_E_VOID(ts);
  }
  Write_E(ts, sstring("<table border=\"0\"") + (IsFilterType(type) ? " cellpadding=\"3\"" : "") + ">");
  CHECK_E_VOID(ts);
  if (!single && count > 0) {
    AllRow_E(ts, "expand every ", label, "rright.gif", "{TREE_EDITOR_EXPAND_ALL}");
    CHECK_E_VOID(ts);
    AllRow_E(ts, "collapse every ", label, "ddown.gif", "{TREE_EDITOR_COLLAPSE_ALL}");
    CHECK_E_VOID(ts);
  }
  if (found->helpTopic) {
    if (single) {
      Write_E(ts, "&nbsp;");
      CHECK_E_VOID(ts);
      HelpLink_E(ts, found->helpTopic);
      CHECK_E_VOID(ts);
      WriteExpanded_E(ts, "&nbsp;{TREE_HELP_LABEL}.");
      CHECK_E_VOID(ts);
    } else {
      sstring blanks = Blanks_E(ts, 3);
      CHECK_E_VOID(ts);
      Write_E(ts, "<tr><td valign=\"top\">\n" + blanks);
      CHECK_E_VOID(ts);
      HelpLink_E(ts, found->helpTopic);
      CHECK_E_VOID(ts);
      Write_E(ts, "</td><td>\n");
      CHECK_E_VOID(ts);
      WriteExpanded_E(ts, "{TREE_HELP_LABEL}");
      CHECK_E_VOID(ts);
      Write_E(ts, "</td></tr>\n");
      CHECK_E_VOID(ts);
    }
  }
  if (!single) {
    Write_E(ts, "<tr><td valign=\"top\"><br></td></tr>\n");
    CHECK_E_VOID(ts);
  }
  long lastControlled = 0;
  for (long i = 0; i < count; i++) {
    TreeObject *entry = list->At(i);
    sstring text = "<tr>\n<td valign=\"top\">\n";
    if (!single) {
      const bool controls = entry->ControlsAllowed(ts);
      CHECK_E_VOID(ts);
      if (controls) {
        const sstring which = " " + label + " (" + Number(i) + ")";
        text += ImageInput_E(ts, "delete this" + which, "x.gif");
        CHECK_E_VOID(ts);
        if (i + 1 < count)
          text += ImageInput_E(ts, "lower this" + which, "lower.gif");
        else
          text += Blanks_E(ts, 1);
        CHECK_E_VOID(ts);
        text += ImageInput_E(ts, "duplicate this" + which, "duplicate.gif", false);
        CHECK_E_VOID(ts);
        if (i == ts.treeEditTargetItem && ts.treeEditTargetSubitem == -1) text += "<a name=\"target\">";
        text += entry->expanded ? ImageInput_E(ts, "collapse this" + which, "down14.gif")
                                : ImageInput_E(ts, "expand this" + which, "right14.gif");
        CHECK_E_VOID(ts);
        lastControlled = i;
      } else {
        text += Blanks_E(ts, 4);
        CHECK_E_VOID(ts);
      }
    }
    Write_E(ts, text);
    CHECK_E_VOID(ts);
    entry->AddTreeRows_E(ts, type, i);
    CHECK_E_VOID(ts);
    Write_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
  }
  if (IsFilterType(type)) {
    sstring blanks = Blanks_E(ts, 4);
    CHECK_E_VOID(ts);
    Write_E(ts, "<tr><td valign=\"top\">\n" + blanks + "</td><td>\n");
    CHECK_E_VOID(ts);
    WriteExpanded_E(ts, "{TREE_EDITOR_FINAL_FILTER}\n");
    CHECK_E_VOID(ts);
    Write_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
  }
  if (!single) {
    sstring blanks = Blanks_E(ts, 2);
    CHECK_E_VOID(ts);
    sstring input =
        ImageInput_E(ts, "duplicate this " + label + " (" + Number(lastControlled) + ")", "duplicate.gif");
    CHECK_E_VOID(ts);
    sstring blank = Blanks_E(ts, 1);
    CHECK_E_VOID(ts);
    Write_E(ts, "<tr><td valign=\"top\"><br>\n" + blanks + input + "\n" + blank + "</td><td><br>\n");
    CHECK_E_VOID(ts);
    SetObjectName_E(ts, label);
    CHECK_E_VOID(ts);
    WriteExpanded_E(ts, "{TREE_EDITOR_CREATE}");
    CHECK_E_VOID(ts);
    Write_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
  }
  Write_E(ts, "</table> <!-- end of tree items table -->\n");
  CHECK_E_VOID(ts);
  if (!single) {
    Write_E(
        ts,
        "</td>\n<td bgcolor=\"#ffffc0\" width=\"5\"><spacer type=\"block\" width=\"5\" height=\"5\"></td>\n"
        "</tr>\n<tr><td colspan=\"3\" bgcolor=\"#ffffc0\" height=\"5\"><spacer type=\"block\" width=\"5\" "
        "height=\"5\"></td></tr>\n</table> <!-- end of tree total table -->\n");
    CHECK_E_VOID(ts);
  }
}

namespace {

// The form handling of one list (HandleTreeFormSubmission_E); with
// refusals, every field is applied and every check made, each refusal
// collected, and neither a button nor a write follows.
void HandleTreeForm_E(ThreadStruct &ts, const sstring &type, std::vector<sstring> *refusals) {
  const TreeType *found = FindType(type);
  if (!found) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (!ts.globals->cgiVariables) return;
  const sstring label = Label_E(ts, found->labelKey);
  CHECK_E_VOID(ts);
  sstring subLabel;
  if (type == "view") {
    subLabel = Label_E(ts, "TREE_TYPE_SUBVIEW");
    CHECK_E_VOID(ts);
  }
  // A form without a field or a button of this list leaves it alone.
  if (!FormConcernsList(ts, type, label, subLabel)) return;
  // Nothing of the form is applied before the administrator and the form's
  // anti-forgery token are checked.
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  SetupEntryName_E(ts);
  CHECK_E_VOID(ts);
  if (type == "view") {
    PrepareViews_E(ts);
    CHECK_E_VOID(ts);
  }
  // A profile without a database-field list has no database fields to edit.
  std::unique_ptr<TreeList> list = found->list(ts);
  CHECK_E_VOID(ts);
  if (!list) return;
  sstring keptXrefs;
  if (type == "dbfield" && !refusals) {
    keptXrefs = GetCrossReferenceGroupsAsString_E(ts, false);
    CHECK_E_VOID(ts);
  }
  const ListBefore before = TakeListBefore(type, *list);

  // First pass: the fields, in the order of their names, and the buttons.
  Presses presses;
  std::set<long> edited;  // the entries a field was given for
  const sstring fieldPrefix = "treevar_" + type + "_";
  for (const auto &[name, value] : *ts.globals->cgiVariables) {
    if (ReadButton(ts, name, label, subLabel, presses)) continue;
    if (!name.startsWith(fieldPrefix)) continue;
    const std::string s(name.c_str(), name.length());
    const size_t attributeStart = fieldPrefix.length();
    const size_t attributeEnd = s.find('_', attributeStart);
    if (attributeEnd == std::string::npos) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    const sstring attribute = s.substr(attributeStart, attributeEnd - attributeStart).c_str();
    const size_t last = s.rfind('_');
    const long index = NumberAfter(s, '_', last);
    const long subindex = NumberAfter(s, ',', last);
    if (index < 0 || index >= list->Size()) continue;
    list->At(index)->SetAttributeFromForm_E(ts, attribute, value, subindex);
    if (Stops(ts, refusals)) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
    edited.insert(index);
  }
  for (long index : edited) {
    CheckEditedEntry_E(ts, *found, *list, index, before);
    if (Stops(ts, refusals)) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
  }
  if (refusals) {
    // An entry whose fields came was shown expanded, and is drawn so again
    // (a changed filter forgets it).
    for (long index : edited) list->At(index)->expanded = 1;
    return;
  }

  // Second pass: the button.
  bool changed = PerformPresses_E(ts, *list, presses, type == "view");
  CHECK_E_VOID(ts);
  if (list->Size() == 0 && presses.duplicate.Names(0)) {
    TreeObject *object = found->create(ts);
    CHECK_E_VOID(ts);
    if (!list->Insert(0, object)) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
  }
  if (!changed) return;
  WriteChangedList_E(ts, type, keptXrefs);
  CHECK_E_VOID(ts);
}

}  // namespace

void HandleTreeFormSubmission_E(ThreadStruct &ts, const sstring &type) {
  HandleTreeForm_E(ts, type, nullptr);
  CHECK_E_VOID(ts);
}

void ApplyTreeFormFields_E(ThreadStruct &ts, const sstring &type, std::vector<sstring> &refusals) {
  HandleTreeForm_E(ts, type, &refusals);
  CHECK_E_VOID(ts);
}
