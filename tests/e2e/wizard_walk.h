// The profile wizard as a browser walks it over real HTTP, logged in as the
// administrator: the main menu's "Create New Profile", each page's form as
// the browser submits it (its hidden fields, its ticked boxes, its chosen
// entries) with the button pressed, and the logs of the kinds a new user
// brings, written by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"

namespace e2e_wizard {

using e2e_auth::Page;
using e2e_options::Body;
using e2e_options::Form;
using e2e_options::With;

// The value of the hidden field name of a page ("" when it has none).
inline std::string Hidden(const std::string &body, const std::string &name) {
  const std::string marker = "name=\"" + name + "\" value=\"";
  std::string::size_type at = body.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  return e2e_options::Unescape(body.substr(at, body.find('"', at) - at));
}

// What the browser sends from a wizard page's form (no button).
inline Form WizardForm(const std::string &body) {
  return e2e_options::FormOf(body, "mainform");
}

// The wizard's page a page is ("lp", "lff", "structure", "configname"),
// "" for any other page.
inline std::string WizardPage(const Page &page) {
  return page.body.find("name=\"mainform\"") == std::string::npos ? "" : Hidden(page.body, "ip");
}

// The kinds of log the wizard meets, each a few lines of its real form,
// and the format the wizard reads it with.
struct LogKind {
  const char *name;
  const char *format;
  std::string (*lines)();
};

inline std::string ApacheCombinedLines() {
  std::string log;
  const char *pages[] = {"/", "/index.html", "/images/logo.png", "/docs/a.html", "/css/site.css"};
  for (int n = 0; n < 30; n++) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "10.0.0.%d - - [01/Nov/2026:10:%02d:%02d +0000] \"GET %s HTTP/1.1\" 200 %d \"-\" "
                  "\"Mozilla/5.0 (X11; Linux x86_64) Chrome/131.0\"\n",
                  n % 7 + 1, n / 60, n % 60, pages[n % 5], 500 + n);
    log += line;
  }
  return log;
}

inline std::string IISW3CLines() {
  std::string log =
      "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2026-11-01 00:00:00\n"
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
      "sc-status sc-bytes time-taken\n";
  const char *pages[] = {"/", "/default.aspx", "/img/a.gif", "/shop/item.aspx", "/js/app.js"};
  for (int n = 0; n < 30; n++) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "2026-11-01 10:%02d:%02d 10.0.0.4 GET %s - 443 - 10.0.1.%d Mozilla/5.0+(X11;+Linux) 200 %d "
                  "15\n",
                  n / 60, n % 60, pages[n % 5], n % 7 + 1, 300 + n);
    log += line;
  }
  return log;
}

inline std::string SyslogLines() {
  std::string log;
  for (int n = 0; n < 30; n++) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "Nov  1 10:%02d:%02d webhost CRON[%d]: (root) CMD (run-parts /etc/cron.hourly)\n", n / 60,
                  n % 60, 400 + n);
    log += line;
  }
  return log;
}

inline std::string ApacheErrorLines() {
  std::string log;
  for (int n = 0; n < 30; n++) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "[Sun Nov 01 10:%02d:%02d.%06d 2026] [core:error] [pid %d] [client 10.0.0.%d:%d] AH00124: "
                  "Request exceeded the limit of 10 internal redirects\n",
                  n / 60, n % 60, n * 17, 1234 + n % 5, n % 40 + 1, 50000 + n);
    log += line;
  }
  return log;
}

inline const LogKind kLogKinds[] = {
    {"combined", "Apache/NCSA Combined Log Format", ApacheCombinedLines},
    {"iis", "IIS Extended (W3C) Web Server Log Format", IISW3CLines},
    {"syslog", "Unix Syslog", SyslogLines},
    {"error", "Apache 2.4 Error Log Format", ApacheErrorLines},
};

// The administrator's wizard over the server of a test.
class WizardWalker {
 public:
  // post sends a form body to the server with the administrator's
  // cookies; info is the information directory.
  WizardWalker(std::function<Page(const std::string &)> post, std::string info, std::string token)
      : post_(std::move(post)), info_(std::move(info)), token_(std::move(token)) {}

  Page Post(const std::string &body) { return post_(body); }
  Page Press(const Page &, Form form, const std::string &button, const std::string &label = "x") {
    return Post(Body(With(form, button, label)));
  }
  Page Press(const Page &page, const std::string &button) {
    return Press(page, WizardForm(page.body), button);
  }

  // "Create New Profile" on the main menu: the log-source page.
  Page Start() {
    Page source =
        Post("cgionly_adminmenuoption=createconfig&cgionly_scriptsubmit=true&cgionly_formtoken=" + token_);
    EXPECT_EQ(WizardPage(source), "lp") << source.body.substr(0, 3000);
    return source;
  }
  // Next on the log-source page with the log; past the format page, whose
  // preselected format is kept as a new user keeps it, to the structure page.
  Page LogToStructure(const Page &source, const std::string &log) {
    Page next =
        Press(source, With(WizardForm(source.body), "treevar_logsource_pathname_0", log), "cgionly_next");
    if (WizardPage(next) == "lff") next = Press(next, "cgionly_next");
    EXPECT_EQ(WizardPage(next), "structure") << next.body.substr(0, 3000);
    return next;
  }
  // Next on the log-source page with detection switched off, the format
  // chosen from the whole list, and Next: the structure page.
  Page ChosenFormatToStructure(const Page &source, const std::string &log, const std::string &format) {
    Form form = With(WizardForm(source.body), "treevar_logsource_pathname_0", log);
    Page formats = Press(source, With(form, "cgionly_dontautodetect", "t"), "cgionly_next");
    EXPECT_EQ(WizardPage(formats), "lff") << formats.body.substr(0, 3000);
    Page structure = Press(formats, With(WizardForm(formats.body), "lff", format), "cgionly_next");
    EXPECT_EQ(WizardPage(structure), "structure") << structure.body.substr(0, 3000);
    return structure;
  }
  // Save on the name page under the name; the page that answers.
  Page Save(const Page &name, const std::string &profile) {
    EXPECT_EQ(WizardPage(name), "configname") << name.body.substr(0, 3000);
    return Press(name, With(WizardForm(name.body), "cn", profile), "save");
  }
  // The whole road with the defaults: the profile's text.
  std::string Create(const std::string &log, const std::string &profile) {
    Page structure = LogToStructure(Start(), log);
    Page name = Press(structure, "cgionly_next");
    Save(name, profile);
    return test_files::ReadFile(info_ + "Configs/" + profile);
  }
  // The build from the profile's page, as its button asks for it: the
  // page the browser ends on (progress pages followed by the caller's
  // follow).
  Page Build(const std::string &profile) {
    return Post("rfcf=" + e2e_options::Encode(profile) +
                "&cgionly_configmenuoption=rebuilddb&cgionly_scriptsubmit=true&cgionly_formtoken=" + token_);
  }
  // The profile's statistics: its first page, the overview.
  Page Statistics(const std::string &profile) {
    return Post("rfcf=" + e2e_options::Encode(profile) +
                "&cgionly_viewstats=View&cgionly_formtoken=" + token_);
  }
  const std::string &token() const { return token_; }

 private:
  std::function<Page(const std::string &)> post_;
  std::string info_, token_;
};

// The built-in server with the administrator's password set, and the
// administrator's wizard over it.
class WizardServerTest : public e2e_auth::AuthServerTest {
 protected:
  void BeforeStart() override { test_files::WriteFile(info + "AdminPassword", e2e_login::kSecretDigest); }
  // Logs the administrator in (the cookies go into admin) and walks the
  // wizard with that login.
  WizardWalker Walker(e2e_login::CookieJar &admin) {
    const std::string token = AdministratorToken(admin);
    return WizardWalker([this, &admin](const std::string &body) { return Post(body, &admin); }, info, token);
  }
};

// A saved profile's text without the lines that name it.
inline std::string WithoutItsName(const std::string &profile) {
  std::string kept;
  size_t start = 0;
  while (start < profile.size()) {
    size_t end = profile.find('\n', start);
    if (end == std::string::npos) end = profile.size();
    const std::string line = profile.substr(start, end - start);
    if (line.rfind("config_name ", 0) != 0 && line.rfind("# Configuration name", 0) != 0) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

}  // namespace e2e_wizard
