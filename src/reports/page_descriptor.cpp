/*
 * Builds, copies, compares and prints page descriptors, and connects them to the options, database
 * and control code. Most constructors start from AllocateFieldLimits, which gives each database
 * field an unrestricted limit, and then replace limits one by one. The text, the verbose output
 * and the directory name are all derived from those limits. Calls that can fail leave their error
 * on the thread, which is tested before the result is used. The adapter classes let filter parsing
 * and the hits query work on a descriptor, and RegisterPageDescriptorHooks puts them in the hook
 * tables.
 */
#include "reports/page_descriptor.h"

#include <algorithm>
#include <ostream>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/md5.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "options/field_roles.h"
#include "options/options_hooks.h"
#include "reports/statistics_page.h"

PageDescriptor::PageDescriptor(ThreadStruct &thread) : ts(&thread) {
  AllocateFieldLimits();
}

// The count is ignored, because AllocateFieldLimits asks the database for the number of fields.
PageDescriptor::PageDescriptor(ThreadStruct &thread, long) : PageDescriptor(thread) {}

// Starts unrestricted, then swaps in the key's item for each field, so key.itemNumbers needs an
// entry for every database field.
PageDescriptor::PageDescriptor(ThreadStruct &thread, long, DBId &key, long) : ts(&thread) {
  AllocateFieldLimits();
  if (!initialized) return;
  // The flag stays down during the replacement, so an error halfway leaves a descriptor that does
  // not report itself as initialized.
  initialized = false;
  for (long f = 0; f < numFields; f++) {
    auto limit = std::make_unique<FieldLimit>(thread, static_cast<unsigned long>(f),
                                              static_cast<unsigned long>(key.itemNumbers[f]));
    CHECK_E_VOID(thread);
    fieldLimits[static_cast<size_t>(f)] = std::move(limit);
  }
  initialized = true;
}

// With n = 2 and five fields in both descriptors, fields 0 and 1 are copied from other and fields
// 2 to 4 stay unrestricted. CopyLimits cuts an n that is too large.
PageDescriptor::PageDescriptor(ThreadStruct &thread, long n, const PageDescriptor &other) : ts(&thread) {
  AllocateFieldLimits();
  if (initialized) CopyLimits(other, n);
}

// Makes deep copies without asking the database: the field count comes from other, and a missing
// limit stays missing.
PageDescriptor::PageDescriptor(const PageDescriptor &other) : ts(other.ts), numFields(other.numFields) {
  fieldLimits.resize(static_cast<size_t>(numFields));
  for (long f = 0; f < numFields; f++)
    if (other.fieldLimits[static_cast<size_t>(f)])
      fieldLimits[static_cast<size_t>(f)] =
          std::make_unique<FieldLimit>(*other.fieldLimits[static_cast<size_t>(f)]);
  initialized = other.initialized;
}

// Keeps this object's own thread and field count, and copies only the fields that both descriptors
// have.
PageDescriptor &PageDescriptor::operator=(const PageDescriptor &other) {
  if (this != &other) CopyLimits(other, numFields);
  return *this;
}

// Drops the old limits and makes one per field of the thread's database. When a limit fails, the
// flag is not raised, so a descriptor under construction stays uninitialized.
void PageDescriptor::AllocateFieldLimits() {
  numFields = NumDatabaseFields(*ts);
  fieldLimits.clear();
  fieldLimits.resize(static_cast<size_t>(numFields));
  for (long f = 0; f < numFields; f++) {
    auto limit = std::make_unique<FieldLimit>(*ts, static_cast<unsigned long>(f), 1ul);
    CHECK_E_VOID(*ts);
    fieldLimits[static_cast<size_t>(f)] = std::move(limit);
  }
  initialized = true;
}

void PageDescriptor::CopyLimits(const PageDescriptor &other, long n) {
  // The old flag is put back rather than set to true, so copying into a descriptor whose
  // allocation failed does not make it look complete.
  bool was = initialized;
  initialized = false;
  // The smallest of the three counts keeps the index inside both vectors: n = 9 with 5 fields here
  // and 4 in other copies fields 0 to 3.
  long count = std::min({n, numFields, other.numFields});
  for (long f = 0; f < count; f++) {
    const FieldLimit *source = other.fieldLimits[static_cast<size_t>(f)].get();
    // A missing source limit leaves the present one in place.
    if (source) fieldLimits[static_cast<size_t>(f)] = std::make_unique<FieldLimit>(source);
  }
  initialized = was;
}

// The descriptor keeps ownership, so the pointer is good only until this field's limit is replaced
// or the descriptor is destroyed.
FieldLimit *PageDescriptor::GetFieldLimit(long f) const {
  if (f < 0 || f >= static_cast<long>(fieldLimits.size())) {
    RAISE_INTERNAL_ERROR(*ts);
    return nullptr;
  }
  return fieldLimits[static_cast<size_t>(f)].get();
}

void PageDescriptor::SetFieldLimit(long f, FieldLimit *limit) {
  // Ownership is taken before the range check so that the error return frees the limit too.
  std::unique_ptr<FieldLimit> owned(limit);
  if (f < 0 || f >= static_cast<long>(fieldLimits.size())) {
    RAISE_INTERNAL_ERROR(*ts);
    return;
  }
  fieldLimits[static_cast<size_t>(f)] = std::move(owned);
}

void PageDescriptor::SetFieldLimit(long f, const char *text) {
  if (f < 0 || f >= static_cast<long>(fieldLimits.size())) {
    RAISE_INTERNAL_ERROR(*ts);
    return;
  }
  fieldLimits[static_cast<size_t>(f)] =
      std::make_unique<FieldLimit>(*ts, static_cast<unsigned long>(f), text);
}

bool PageDescriptor::operator==(const PageDescriptor &other) const {
  if (numFields != other.numFields) return false;
  for (long f = 0; f < numFields; f++) {
    const FieldLimit *a = fieldLimits[static_cast<size_t>(f)].get();
    const FieldLimit *b = other.fieldLimits[static_cast<size_t>(f)].get();
    // Two missing limits count as equal and a missing one differs from a present one; contents are
    // compared only when both exist.
    if (!a || !b ? a != b : !(*a == *b)) return false;
  }
  return true;
}

sstring PageDescriptor::AsString_E() const {
  sstring text;
  for (long f = 0; f < numFields; f++) {
    sstring entry = fieldLimits[static_cast<size_t>(f)]->GetLimitAsFilterEntry_E();
    CHECK_E(*ts, sstring());
    // An empty entry stands for an unrestricted field, which adds neither text nor comma. If no
    // field adds anything, the result is the fixed word below.
    if (entry.empty()) continue;
    if (!text.empty()) text += ",";
    text += entry;
  }
  return text.empty() ? sstring("nofilters") : text;
}

void PageDescriptor::OutputPage_E(OutputType type) const {
  // Each piece is a message of its own, with the time stamp when asked for.
  auto piece = [&](const sstring &text) {
    // The stream is fetched anew for each piece, and a piece is dropped when there is none.
    std::ostream *out = OutputStreamWithVerbose(*ts, type);
    if (!out) return;
    WriteTimeStampPrefix(*ts, *out);
    *out << text << std::ends << std::flush;
  };
  piece("[");
  for (long f = 0; f < numFields; f++) {
    sstring description = fieldLimits[static_cast<size_t>(f)]->GetLimitDescription_E();
    CHECK_E_VOID(*ts);
    piece(f ? ", " + description : description);
  }
  piece("]\n");
}

sstring PageDescriptor::GetDateTimeDirectoryName_E() const {
  long field = DBFieldNum(*ts->globals, kDateTimeDBField);
  // Without a date/time field every page has the unrestricted name.
  if (field < 0) return MD5String("").substr(0, 20);
  // The field number comes from the current database, so it can lie beyond a descriptor made for
  // fewer fields.
  if (field >= numFields) {
    RAISE_INTERNAL_ERROR(*ts);
    return sstring();
  }
  sstring text = fieldLimits[static_cast<size_t>(field)]->GetLimitAsString_E();
  CHECK_E(*ts, sstring());
  return MD5String(text).substr(0, 20);
}

std::ostream &operator<<(std::ostream &out, const PageDescriptor &page) {
  out << "((";
  for (long f = 0; f < page.NumFields(); f++) {
    if (f) out << ", ";
    out << *page.GetFieldLimit(f);
  }
  return out << "))";
}

namespace {

// What page-filter parsing reads and changes: a descriptor and the thread's
// database.
class DescriptorFilterTarget : public PageFilterTarget {
 public:
  // Keeps a reference only, so the descriptor must outlive this object.
  explicit DescriptorFilterTarget(PageDescriptor &page) : page_(page) {}

  long NumDatabaseFields() override { return page_.NumFields(); }
  long DBFieldNumFromName(ThreadStruct &ts, const sstring &name) override {
    return GetDBFieldNumFromFieldName_E(ts, name);
  }
  // The last argument of GetRoot_E chooses between the true root and the apparent one.
  unsigned long TrueRoot_E(ThreadStruct &ts, long field) override { return GetRoot_E(ts, field, true); }
  unsigned long ApparentRoot_E(ThreadStruct &ts, long field) override { return GetRoot_E(ts, field, false); }
  bool ItemExists_E(ThreadStruct &ts, long field, const sstring &item) override {
    // The leading colons reach the database function; the plain name would find this method
    // itself. The same holds for GetNumFromItem_E below.
    return ::ItemExists_E(ts, field, item.c_str());
  }
  unsigned long GetNumFromItem_E(ThreadStruct &ts, long field, const sstring &item) override {
    return ::GetNumFromItem_E(ts, field, item.c_str());
  }
  void LimitToItem_E(ThreadStruct &ts, long field, unsigned long item) override {
    auto limit = std::make_unique<FieldLimit>(ts, static_cast<unsigned long>(field), item);
    // Checked before the hand-over, so a failure leaves the field's former limit in place.
    CHECK_E_VOID(ts);
    page_.SetFieldLimit(field, limit.release());
  }
  void LimitByText_E(ThreadStruct &, long field, const sstring &limitText) override {
    page_.SetFieldLimit(field, limitText.c_str());
  }
  void LimitToNothing_E(ThreadStruct &ts, long field) override {
    // An empty item list admits no item, unlike the root item, which leaves the field
    // unrestricted.
    page_.SetFieldLimit(field,
                        new FieldLimit(ts, static_cast<unsigned long>(field), std::vector<uint32_t>()));
  }

 private:
  PageDescriptor &page_;
};

// The hits query's view of a descriptor.
class DescriptorQuery : public PageQuery {
 public:
  explicit DescriptorQuery(const PageDescriptor &page) : page_(page) {}

  std::vector<uint32_t> LimitItems_E(ThreadStruct &ts, long field) override {
    // An unrestricted field, a field out of range and a failed test all give an empty list.
    if (!IsLimited_E(ts, field)) return {};
    return page_.GetFieldLimit(field)->Items();
  }
  bool IsLimited_E(ThreadStruct &ts, long field) override {
    // Answering here keeps GetFieldLimit from raising an internal error for a field the page does
    // not have.
    if (field < 0 || field >= page_.NumFields()) return false;
    bool limited = page_.GetFieldLimit(field)->IsLimited_E(true);
    CHECK_E(ts, false);
    return limited;
  }

 private:
  const PageDescriptor &page_;
};

// The caller owns the result. On failure the half-made descriptor is freed here and null is
// returned.
PageDescriptor *NewPageDescriptor_E(ThreadStruct &ts) {
  auto page = std::make_unique<PageDescriptor>(ts);
  CHECK_E(ts, nullptr);
  return page.release();
}

// The single item the apparent-root page holds for the field; the true
// root while that page is not made or was made for fewer fields.
uint32_t ApparentRoot_E(ThreadStruct &ts, long field) {
  PageDescriptor *apparent = ts.config ? ts.config->apparentRootFilter : nullptr;
  // The order matters: each test makes the next one valid, and the last ensures there is an item
  // to return.
  if (!apparent || !apparent->Initialized() || field >= apparent->NumFields() ||
      apparent->GetFieldLimit(field)->GetNumLimitItems() == 0)
    return GetRoot_E(ts, field, true);
  unsigned long item = apparent->GetFieldLimit(field)->GetSingleLimitItemNum_E();
  CHECK_E(ts, 0);
  return static_cast<uint32_t>(item);
}

// The comma expression installs the deleter while this file's static objects are initialized,
// before any call to RegisterPageDescriptorHooks.
const bool registeredDeleter = (
    HookedDeleter<PageDescriptor>::Delete = [](PageDescriptor *page) { delete page; }, true);

}  // namespace

// The target and query hooks return new objects that refer to the page passed in, so that page
// must outlive them.
void RegisterPageDescriptorHooks() {
  optionsHooks.NewPageDescriptor_E = NewPageDescriptor_E;
  optionsHooks.NewPageFilterTarget = [](ThreadStruct &, PageDescriptor &page) -> PageFilterTarget * {
    return new DescriptorFilterTarget(page);
  };
  databaseHooks.ApparentRoot_E = ApparentRoot_E;
  databaseHooks.NewPageQuery_E = [](ThreadStruct &, const PageDescriptor &page) -> PageQuery * {
    return new DescriptorQuery(page);
  };
  controlHooks.OutputPageFilter_E = [](ThreadStruct &, const PageDescriptor &page) {
    page.OutputPage_E(OutputTypeAlways);
  };
  controlHooks.RestrictToApparentRoot_E = RestrictFieldLimitsToConfig_E;
  (void)registeredDeleter;
}
