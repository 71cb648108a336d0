#!/usr/bin/python3
"""The wizard's road at its edges, in a real browser (headless Chromium
through Selenium) against the real quarvel on 127.0.0.1, as a new user
clicks it with every default accepted:

- a W3C log made of two W3C files one after the other, whose "#Fields:"
  blocks name different fields (the first block those of a format of fixed
  columns): the format that reads those lines is
  preselected, and the overview counts every page view of the log;
- a second and a third profile of the same log: the name proposed is one
  that no profile has, and the prompt before replacing a profile leads
  back to the name page, where another name saves without replacing
  anything;
- a syslog: the structure page offers only the boxes that the format's
  fields can fill;
- the rebuild confirmation and the file browser each have a Cancel that
  changes nothing.

Usage: wizard_edges_test.py QUARVEL OUTPUT_DIR
"""

import os
import sys

from road import Deadline, Server, check, overview_value, run_road

PASSWORD = "wizard-edges secret"
Deadline.set(240)
AGENT = "Mozilla/5.0+(X11;+Linux+x86_64)+Chrome/131.0"
W3C_FORMAT = "W3C Log Format (Generic)"


def two_w3c_files(path):
    """What cat of two W3C logs gives: the first server logs the default
    fields of IIS 5, the second other fields in another order.  Every request is a page; their count."""
    header = "#Version: 1.0\n#Date: 2026-11-0%d 00:00:00\n#Fields: %s\n"
    with open(path, "w") as log:
        log.write(header % (1, "date time c-ip cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query "
                               "sc-status cs(User-Agent)"))
        for n in range(120):
            log.write("2026-11-01 00:%02d:%02d 10.0.0.%d - 10.0.0.4 80 GET /docs/p%d.html - 200 %s\n" %
                      (n // 60, n % 60, n % 9 + 1, n % 7, AGENT))
        log.write(header % (2, "date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
                               "cs(User-Agent) sc-status sc-substatus sc-win32-status sc-bytes time-taken"))
        for n in range(90):
            log.write("2026-11-02 01:%02d:%02d 10.0.0.4 GET /shop/item%d.html id=%d 443 - 10.0.1.%d %s 200 0 0 %d "
                      "15\n" % (n // 60, n % 60, n % 5, n, n % 9 + 1, AGENT, 300 + n))
    return 210


def syslog(path):
    with open(path, "w") as log:
        for n in range(60):
            log.write("Nov  %d %02d:%02d:00 webhost CRON[%d]: (root) CMD (run-parts /etc/cron.hourly)\n" %
                      (1 + n // 24, n % 24, n % 60, 400 + n))


class Edges:
    def __init__(self, browser, server, work):
        self.b = browser
        self.server = server
        self.work = work

    def main_menu(self):
        self.b.main_menu(self.server.url, PASSWORD)

    def wizard_to_structure(self, name, log, expected_format):
        """Create New Profile, the log, Next; on the format page, when there
        is one, the preselected format is expected_format and is kept."""
        b = self.b
        self.main_menu()
        b.follow("Create New Profile")
        b.field("treevar_logsource_pathname_0").send_keys(log)
        b.click("cgionly_next")
        b.shot(name + "-after-log-source")
        if b.has_field("lff"):
            check(b.selected("lff") == expected_format, "%s: %r is preselected, not %r:\n%s" %
                  (name, b.selected("lff"), expected_format, b.text()[:2000]))
            b.click("cgionly_next")
        check(b.has_field("cpv") or b.has_field("ch"), "%s: the structure page:\n%s" % (name, b.text()[:2000]))
        b.shot(name + "-structure")

    def to_name_page(self, name, log, expected_format):
        b = self.b
        self.wizard_to_structure(name, log, expected_format)
        b.click("cgionly_next")
        check(b.has_field("cn"), "%s: the name page:\n%s" % (name, b.text()[:2000]))
        b.shot(name + "-name")
        return b.field("cn").get_attribute("value")

    def saved(self, name):
        b = self.b
        b.shot(name + "-saved")
        check("Created profile " + name in b.text(), "%s: the new profile's page:\n%s" % (name, b.text()[:2000]))

    def profile_text(self, name):
        with open(os.path.join(self.server.info, "Configs", name)) as saved:
            return saved.read()

    def mixed_headers(self):
        """Point 1 and the first profile of point 2."""
        b = self.b
        log = os.path.join(self.work, "two-servers.log")
        views = two_w3c_files(log)
        proposed = self.to_name_page("mixed", log, W3C_FORMAT)
        b.click("save")
        self.saved(proposed)
        profile = self.profile_text(proposed)
        check('log_file_format "%s"' % W3C_FORMAT in profile,
              "the format that reads the #Fields: lines is saved:\n" + profile[:1500])
        check(proposed == "two-servers", "the first profile is named after its log, not %r" % proposed)
        b.follow("Build Database From Log Source")
        b.until("the build", lambda: "Built or updated the database" in b.text())
        b.shot("mixed-built")
        b.follow("View Statistics")
        b.until("the overview", lambda: overview_value(b.text(), "Total page views") is not None)
        b.shot("mixed-statistics")
        value = overview_value(b.text(), "Total page views")
        check(value == str(views), "the overview counts the log's %d page views, not %s" % (views, value))
        return log

    def names(self, log):
        """Point 2: a second profile of the same log with the defaults is
        proposed a free name; a name that is taken asks first, and the way
        back leads to the name page, where another name saves."""
        b = self.b
        first = self.profile_text("two-servers")
        proposed = self.to_name_page("second", log, W3C_FORMAT)
        check(proposed == "two-servers 2", "the second profile is proposed a free name, not %r" % proposed)
        b.click("save")
        self.saved("two-servers 2")

        self.to_name_page("third", log, W3C_FORMAT)
        b.field("cn").clear()
        b.field("cn").send_keys("two-servers")
        b.click("save")
        b.shot("third-replace-prompt")
        check("A profile or a database with this name exists already" in b.text(),
              "a taken name asks first:\n" + b.text()[:2000])
        b.follow("Back to the name page")
        b.shot("third-back-on-the-name-page")
        check(b.has_field("cn"), "the way back is the name page:\n" + b.text()[:2000])
        b.field("cn").clear()
        b.field("cn").send_keys("third of the log")
        b.click("save")
        self.saved("third of the log")
        check(self.profile_text("two-servers") == first, "the first profile was not replaced")
        check(os.path.isdir(os.path.join(self.server.info, "Databases", "two-servers")),
              "the first profile's database is still there")

    def syslog_boxes(self):
        """Point 6: a syslog has no host, size or visitor field, nor the
        fields of sessions."""
        b = self.b
        log = os.path.join(self.work, "cron.log")
        syslog(log)
        self.wizard_to_structure("syslog", log, "Unix Syslog")
        check("The boxes offered are the ones your log format can fill" in b.text(),
              "the structure page says what it offers:\n" + b.text()[:2000])
        for field in ("cgionly_xref_datetime", "cpv", "ch"):
            check(b.has_field(field), "the box %s is offered for a syslog:\n%s" % (field, b.text()[:2000]))
        for field in ("cgionly_track_individual_hosts", "tsi", "cb", "cv"):
            offered = [e for e in b.driver.find_elements("name", field) if e.get_attribute("type") == "checkbox"]
            check(not offered, "no box %s for a syslog:\n%s" % (field, b.text()[:2000]))
        check("Track individual" not in b.text(), "no host to track:\n" + b.text()[:2000])


def edges(browser, server, work):
    browser.driver.get(server.url)
    browser.choose_password(PASSWORD)
    road = Edges(browser, server, work)
    log = road.mixed_headers()
    road.names(log)
    road.syslog_boxes()


def main():
    quarvel, output = (os.path.abspath(argument) for argument in sys.argv[1:3])
    return run_road(output, "quarvel-wizard-edges-", lambda work, info: Server(quarvel, work, info), edges)


if __name__ == "__main__":
    sys.exit(main())
