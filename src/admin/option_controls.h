// The form controls of the option pages.
//
// Every option is edited through one control whose form-field name is the
// option's shortcut; the form dispatcher turns each submitted field back
// into that option's value.  The controls are rows of four-column tables:
// a right-aligned label with its help link and three value cells.  The kind
// of table open in the page is kept in GlobalsStruct::annotationSection:
// 0 a plain table, 5 one with a red/green/blue header, 6 one with an X/Y/Z
// header, 7 the outer table of a category, 1 and 4 nothing open.
//
// Values are written HTML-escaped, so that the browser sends back exactly
// the stored value; secret options are drawn empty.  Text, number, size,
// permission and triple controls are written only on pages that edit a
// profile (the copied interview option is set); a check box always.
//
// While a refused form is drawn again (TypedValuesShown), the controls of
// the fields it refused show the text typed there, so that it can be
// corrected where it stands.
#pragma once

#include <set>

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;
class ConfigCommand;
class ConfigVar;

// For its lifetime, the controls of these form fields (a shortcut, or the
// base name of a value given in parts) show the request's submitted text.
// One per request, on the request's thread.
class TypedValuesShown {
 public:
  explicit TypedValuesShown(const std::set<sstring> &fields);
  ~TypedValuesShown();
  TypedValuesShown(const TypedValuesShown &) = delete;
  TypedValuesShown &operator=(const TypedValuesShown &) = delete;
};

// The control of one parameter, by its class (the hook behind
// ConfigVar::AddAnnotation_E).
void AddAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, ConfigCommand *command,
                     ConfigVar &parameter);

// A hidden field "f" then a check box "t" of the same name, so that an
// unticked box sends "f" and a ticked one "t".
void AddCheckboxAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, bool checkBox,
                             const sstring &shortcut, bool value);
// A text, password, pathname (with its Browse button) or view-choice row.
// Below 60, maxLength gives the field's size and maximum length.
void AddStringAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &shortcut,
                           const sstring &value, long maxLength, bool isPathname, bool unused);
void AddLongAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &shortcut, long value);
// The size as the exact number of bytes in the largest unit that divides
// it ("1536 bytes", "2k"), so that saving the page unchanged keeps it.
void AddBytesAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &shortcut,
                          double bytes);
// The mode in octal, at least three digits.
void AddPermissionsAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &shortcut,
                                long mode);
// Three number fields S_1_of_3 .. S_3_of_3 (S-n_1_of_3 .. for the
// instance n of a numbered option, n not 0).
void AddColorTripleAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &shortcut,
                                long instance, long c1, long c2, long c3);

void BeginFourColumnAnnotationSection_E(ThreadStruct &ts, bool headerRow, bool rgb, bool openTable);
void EndFourColumnAnnotationSection_E(ThreadStruct &ts);
// Moves the page to a table of the kind (closing or opening tables, or
// adding a header row to the one open).
void OpenAnnotationSection_E(ThreadStruct &ts, long kind);
// Closes the table open, leaving the kind as it is.
void CloseAnnotationSection_E(ThreadStruct &ts);
