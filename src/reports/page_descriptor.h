// PageDescriptor: which statistics a page shows, as one FieldLimit per
// database field of the profile; an unrestricted field holds its root item.
//
// Its text form, the page filter text (AsString_E), is "nofilters" or
// comma-separated entries in database-field order, one per restricted field:
// "singlefilter:" field ":" item, "multifilter:" field ":" items joined by
// ";", "matches:" field ":" wildcard, "regexp:" field ":" expression, and
// "daterange:" first "-" last for the date/time field.  Items are named by
// their texts, so a text outlives a rebuild of the database; "," and ";"
// inside texts are written "_-COMMA-_" and "_-SEMI-_".  ParseFilters_E
// (options/parse_filters.h) reads it back.
//
// A descriptor owns its limits, belongs to the thread context it was made
// with and is valid only while that thread's database is open.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/sstring.h"
#include "reports/field_limit.h"

struct ThreadStruct;
class DBId;

class PageDescriptor {
 public:
  // Every field unrestricted.
  explicit PageDescriptor(ThreadStruct &ts);
  PageDescriptor(ThreadStruct &ts, long unusedFieldCount);
  // Every field limited to the item the key holds at its position.
  PageDescriptor(ThreadStruct &ts, long unusedFieldCount, DBId &key, long unusedGroup);
  // Unrestricted, then fields 0 to n-1 limited as in other.
  PageDescriptor(ThreadStruct &ts, long n, const PageDescriptor &other);
  PageDescriptor(const PageDescriptor &other);
  PageDescriptor &operator=(const PageDescriptor &other);
  ~PageDescriptor() = default;

  // A field outside the descriptor is an internal error: null, or nothing
  // stored (the limit is deleted).
  FieldLimit *GetFieldLimit(long f) const;
  // Takes ownership of limit.
  void SetFieldLimit(long f, FieldLimit *limit);
  // Stores the limit read from text even when reading it fails; the error
  // stays set for the caller.
  void SetFieldLimit(long f, const char *text);
  long NumFields() const { return numFields; }
  bool Initialized() const { return initialized; }
  ThreadStruct &Thread() const { return *ts; }

  // Same items in the same order in every field.
  bool operator==(const PageDescriptor &other) const;

  // The page filter text; empty with the error set on failure.
  sstring AsString_E() const;
  // "[" the field descriptions "]" on the verbose output of type.
  void OutputPage_E(OutputType type) const;
  // The first 20 hexadecimal digits of the MD5 of the date/time field's
  // link text: pages with one date restriction share it.
  sstring GetDateTimeDirectoryName_E() const;

 private:
  void AllocateFieldLimits();
  // Replaces each field's limit by a copy of other's, fields 0 to n-1.
  void CopyLimits(const PageDescriptor &other, long n);

  bool initialized = false;
  ThreadStruct *ts;
  std::vector<std::unique_ptr<FieldLimit>> fieldLimits;
  long numFields = 0;
};

// "((" the field descriptions joined by ", " "))".
std::ostream &operator<<(std::ostream &out, const PageDescriptor &page);

// Fills the seams through which the options, the database and program
// control reach page descriptors.
void RegisterPageDescriptorHooks();
