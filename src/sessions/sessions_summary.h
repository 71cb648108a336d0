// The "sessions_summary" subview: a two-column table of the page's session
// figures (visitors with sessions, sessions, page views in sessions, days
// covered, averages, repeat visitors by number of sessions, durations).
#pragma once

struct ThreadStruct;
class PageDescriptor;

// Writes the subview's body for page; without session information fails
// with "{ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO}".  When the analysis
// passes the memory cap, the notice box stands in place of the table.
void GenerateSessionsOverview_E(ThreadStruct &ts, const PageDescriptor &page);
