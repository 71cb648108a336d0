// The session reports in the seams of the statistics page: the session
// tables, the click stream, the session paths and the paths through a page.
#pragma once

void RegisterSessionReports();
