// The comma-separated export of a table over real HTTP against the
// built-in server: it is the answer to the request that asked for it, and
// no file of it is left where the statistics server hands files to any
// client, so the export of a profile behind a viewing password is never
// readable without that password.
#include <gtest/gtest.h>

#include <string>

#include "site_server_fixture.h"

namespace {

using e2e_auth::Page;
using e2e_login::CookieJar;
using e2e_login::Has;
using e2e_site::kStranger;

class ExportAccessTest : public e2e_site::SiteServerTest {};

TEST_F(ExportAccessTest, TheExportGoesOnlyToItsRequester) {
  CookieJar viewer;
  ClosedViewerToken(viewer);
  Page exported = Request("/?rfcf+closed+cm+vs+asv+1+iso+exportall", "", &viewer);
  EXPECT_TRUE(Has(exported.head, "Content-Type: text/csv\r\n")) << exported.head;
  EXPECT_TRUE(Has(exported.head, "Content-Disposition: attachment; filename=\"closed.csv\"\r\n"))
      << exported.head;
  EXPECT_FALSE(Has(exported.head, "Refresh:")) << exported.head;
  // Every row of the table, not a page.
  EXPECT_TRUE(Has(exported.body, ",Hits\n")) << exported.body.substr(0, 2000);
  EXPECT_FALSE(Has(exported.body, "<html>")) << exported.body.substr(0, 2000);

  // Nothing of it for a client without the password: not by asking for
  // the export, nor by fetching what the statistics server holds.
  Page asked = Request("/?rfcf+closed+cm+vs+asv+1+iso+exportall", "", nullptr, kStranger);
  EXPECT_TRUE(e2e_login::IsViewingPasswordPage(asked.body)) << asked.body.substr(0, 2000);
  EXPECT_FALSE(Has(asked.body, ",Hits\n"));
  for (const char *path : {"/Exports/closed.csv", "/Exports/"}) {
    Page fetched = Request(path, "", nullptr, kStranger);
    EXPECT_FALSE(Has(fetched.body, ",Hits\n")) << path << "\n" << fetched.body.substr(0, 2000);
  }
  EXPECT_TRUE(FilesUnder("WebServerRoot/Exports").empty());

  // The export of an open profile is its anonymous requester's alike.
  Page open = Request("/?rfcf+site+cm+vs+asv+1+iso+exportvisible", "", nullptr, kStranger);
  EXPECT_TRUE(Has(open.head, "Content-Disposition: attachment; filename=\"site.csv\"\r\n")) << open.head;
  EXPECT_TRUE(Has(open.body, ",Hits\n")) << open.body.substr(0, 2000);
  EXPECT_TRUE(FilesUnder("WebServerRoot/Exports").empty());
}

}  // namespace
