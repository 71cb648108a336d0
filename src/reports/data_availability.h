// Data availability: the box a table or graph subview shows in place of its
// data when the database has no cross-reference group holding the table's
// field and every filtered field, and the administrator's form in it that
// adds the cross-references to the profile and rebuilds the database.
#pragma once

#include <string>

struct ThreadStruct;
class PageDescriptor;
class PageBuffer;

// The box for the subview of page whose table field is field; for the
// administrator with the fields to cross-reference, the pairs as hidden
// form fields, the confirmation box and the button.
// While a table is exported (ts.exportPageBuffer set) the box is not
// written: the table is left out and its fields noted for
// ExportedTablesComplete_E.
void GenerateDataNotAvailable_E(ThreadStruct &ts, const PageDescriptor &page, long field);

// At the end of an export into exported: the tables left out are named, one
// warning each on the run's error output, or appended to warnings when it
// is given (a web export, whose answer is the export itself); when nothing
// at all was exported the export fails with the first of them instead.
// Clears the notes.
void ExportedTablesComplete_E(ThreadStruct &ts, const PageBuffer &exported, std::string *warnings = nullptr);

// The submitted box: acts only on a POSTed form of the administrator that
// carries the form token and the ticked confirmation box.  It marks every
// posted pair cross-referenced, writes the profile and starts a database
// rebuild, after which the view asked for is shown again.  A pair naming a
// field the profile does not have refuses the whole form.
void MakeDataAvailable_E(ThreadStruct &ts);
