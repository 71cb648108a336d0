// The date/time graph subview: the page's traffic over time as one picture
// drawn by the graphs subsystem from the date/time items below the page's
// limit, in time order.
#pragma once

struct ThreadStruct;
class PageDescriptor;

void GenerateDateTimeGraph_E(ThreadStruct &ts, const PageDescriptor &page);
