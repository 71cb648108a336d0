// Data availability: the box a table or graph subview shows in place of its
// data when the database has no cross-reference group holding the table's
// field and every filtered field, and the administrator's form in it that
// adds the cross-references to the profile and rebuilds the database.
#pragma once

struct ThreadStruct;
class PageDescriptor;

// The box for the subview of page whose table field is field; for the
// administrator with the fields to cross-reference, the pairs as hidden
// form fields, the confirmation box and the button.
void GenerateDataNotAvailable_E(ThreadStruct &ts, const PageDescriptor &page, long field);

// The submitted box: acts only on a POSTed form of the administrator that
// carries the form token and the ticked confirmation box.  It marks every
// posted pair cross-referenced, writes the profile and starts a database
// rebuild, after which the view asked for is shown again.  A pair naming a
// field the profile does not have refuses the whole form.
void MakeDataAvailable_E(ThreadStruct &ts);
