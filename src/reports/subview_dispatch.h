// The body of one subview of a statistics page: the generator of the
// current subview's type, the toolbar of the two session-path reports, and
// the notes on how sessions were cut under every session subview.
#pragma once

struct ThreadStruct;
class PageDescriptor;

void GenerateSubview_E(ThreadStruct &ts, const PageDescriptor &page);
