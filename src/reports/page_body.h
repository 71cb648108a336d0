// The body of a statistics page: the page actions of its form (date range,
// clearing all filters or session filters), the page's own temporary
// configuration on live pages, the page form with its hidden fields, the
// view's filters and their description, the view title and instructions,
// and every subview with its own filters, title, bookmark box, header and
// footer texts.
#pragma once

struct ThreadStruct;
class PageDescriptor;

void GenerateStatisticsPage_E(ThreadStruct &ts, const PageDescriptor &page);
