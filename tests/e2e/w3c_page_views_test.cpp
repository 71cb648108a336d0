// The W3C formats the wizard offers count page views alike, over real HTTP
// against the built-in server: the same W3C lines, read under every W3C
// format of a web server that reads their columns (the profile made by the
// wizard, the database built from the command line), give the same page
// views on the overview, and a picture, a style sheet or a script is no
// page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"
#include "wizard_walk.h"

namespace {

using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_wizard;

// One layout of W3C columns, the way one server writes them, and the
// formats that read it.
struct Layout {
  const char *name;
  const char *fields;
  // A line of the layout: the clock, the client's number, the page.
  std::string (*line)(const char *clock, int client, const char *page);
  std::vector<const char *> formats;
};

std::string Iis5Line(const char *clock, int client, const char *page) {
  return std::string("2026-11-01 ") + clock + " 10.0.1." + std::to_string(client) + " - 10.0.0.4 80 GET " +
         page + " - 200 Mozilla/5.0+(X11;+Linux+x86_64)\n";
}

std::string Iis6Line(const char *clock, int client, const char *page) {
  return std::string("2026-11-01 ") + clock + " W3SVC1 10.0.0.4 GET " + page + " - 80 - 10.0.1." +
         std::to_string(client) + " Mozilla/5.0+(X11;+Linux+x86_64) 200 0 0\n";
}

std::string WebstarLine(const char *clock, int client, const char *page) {
  return std::string("2026-11-01 ") + clock + " 10.0.1." + std::to_string(client) + " - GET " + page +
         " 200 1234 http://www.example.org/ Mozilla/5.0+(X11;+Linux+x86_64)\n";
}

const char kGeneric[] = "W3C Log Format (Generic)";
const char kIisW3C[] = "IIS Extended (W3C) Web Server Log Format";

const Layout kLayouts[] = {
    {"iis5",
     "date time c-ip cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status cs(User-Agent)",
     Iis5Line,
     {kGeneric, kIisW3C, "Microsoft IIS W3C Log Format (default IIS 5 fields)"}},
    {"iis6",
     "date time s-sitename s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
     "sc-status sc-substatus sc-win32-status",
     Iis6Line,
     {kGeneric, kIisW3C, "Microsoft IIS W3C Log Format (default IIS 6 fields)"}},
    {"webstar",
     "date time c-ip cs-username cs-method cs-uri-stem sc-status sc-bytes cs(Referer) cs(User-Agent)",
     WebstarLine,
     {kGeneric, kIisW3C, "WebSTAR W3C Web Log Format"}},
};

// Pages and the files of a page that are no pages themselves.
const char *const kRequests[] = {"/",           "/images/logo.gif", "/index.html",   "/css/site.css",
                                 "/js/app.js",  "/shop/item.aspx",  "/img/a.png",    "/photo.jpg",
                                 "/docs/a.htm", "/favicon.ico",     "/applet.class", "/banner.swf"};
constexpr int kPageRequests = 4;  // "/", "/index.html", "/shop/item.aspx", "/docs/a.htm"

class W3CPageViewsTest : public WizardServerTest {};

TEST_F(W3CPageViewsTest, EveryW3CFormatCountsTheSamePageViews) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  std::filesystem::create_directories(info + "logs");
  for (const Layout &layout : kLayouts) {
    // A software line that names no server the formats know, as the HTTP
    // server API of Windows writes it, then three rounds of the requests.
    std::string log = std::string("#Software: Microsoft HTTP Server API 2.0\n#Version: 1.0\n") +
                      "#Date: 2026-11-01 00:00:00\n#Fields: " + layout.fields + "\n";
    int n = 0;
    for (int round = 0; round < 3; round++) {
      for (const char *request : kRequests) {
        char clock[32];
        std::snprintf(clock, sizeof clock, "10:%02d:%02d", n / 60, n % 60);
        log += layout.line(clock, n % 7 + 1, request);
        n++;
      }
    }
    const std::string path = info + "logs/" + layout.name + ".log";
    test_files::WriteFile(path, log);
    for (size_t f = 0; f < layout.formats.size(); f++) {
      const char *format = layout.formats[f];
      SCOPED_TRACE(std::string(layout.name) + " read as " + format);
      const std::string profile = std::string(layout.name) + " " + std::to_string(f);
      Page structure = wizard.ChosenFormatToStructure(wizard.Start(), path, format);
      wizard.Save(wizard.Press(structure, "cgionly_next"), profile);
      ASSERT_TRUE(std::filesystem::exists(info + "Configs/" + profile));
      // Built as the command line builds it; its statistics from the server.
      e2e_info::RunResult build = RunProfile(profile, {"-cm", "create_database"});
      ASSERT_EQ(build.status, 0) << build.output;
      Page statistics = wizard.Statistics(profile);
      EXPECT_EQ(e2e_statistics::OverviewFigure(statistics.body, "Total page views"),
                std::to_string(3 * kPageRequests))
          << statistics.body.substr(0, 4000);
    }
  }
}

}  // namespace
