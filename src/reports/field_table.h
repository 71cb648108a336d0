// The table subview of a statistics page: the items of a database field
// below the page's filters, or a computed table, with its pie charts, as
// one block of the page being built.
#pragma once

struct ThreadStruct;
class PageDescriptor;

// Writes the current subview's table of field (-1 for the computed tables)
// to the page; without a cross-reference group for the page the
// data-not-available box stands in its place.
void GenerateFieldTable_E(ThreadStruct &ts, const PageDescriptor &page, long field);
