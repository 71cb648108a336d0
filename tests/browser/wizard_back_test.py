#!/usr/bin/python3
"""The wizard's road when a new user goes back, in a real browser (headless
Chromium through Selenium) against the real quarvel on 127.0.0.1:

- a log, Next, Back, another log of another kind, and the defaults to Save:
  the profile builds and its overview counts the second log's own figure
  (an Apache log then an IIS W3C log; a syslog then an Apache log);
- every box of the structure page ticked, Next, Back: every box is still
  ticked, and Next and Save give the profile that the road without Back
  gives.

The logs are written by the test itself.  A screenshot of every page goes
into the output folder.

Usage: wizard_back_test.py QUARVEL OUTPUT_DIR
"""

import os
import sys

from selenium.webdriver.common.by import By

from road import Deadline, Server, check, overview_value, run_road
from wizard_roads_test import apache_combined, iis_three_blocks, linux_syslog

PASSWORD = "wizard-back secret"
Deadline.set(240)
BOXES = ("cpv", "ch", "cb", "cv", "tsi", "cgionly_xref_datetime", "cgionly_track_individual_hosts", "cgionly_404s")


class Back:
    def __init__(self, browser, server, work):
        self.b = browser
        self.server = server
        self.work = work

    def main_menu(self):
        self.b.main_menu(self.server.url, PASSWORD)

    def log(self, name, writer):
        path = os.path.join(self.work, name + ".log")
        return path, writer(path)

    def give_log(self, path):
        field = self.b.field("treevar_logsource_pathname_0")
        field.clear()
        field.send_keys(path)
        self.b.click("cgionly_next")
        if self.b.has_field("lff"):
            self.b.click("cgionly_next")

    def box(self, name):
        found = self.b.driver.find_elements(By.XPATH, "//input[@type='checkbox' and @name='%s']" % name)
        return found[0] if found else None

    def structure_page(self, what):
        check(self.box("cpv") or self.box("ch"), "%s: the structure page:\n%s" % (what, self.b.text()[:2000]))

    def save(self, name):
        b = self.b
        check(b.has_field("cn"), "%s: the name page:\n%s" % (name, b.text()[:2000]))
        b.field("cn").clear()
        b.field("cn").send_keys(name)
        b.click("save")
        b.shot(name + "-saved")
        check("Created profile " + name in b.text(), "%s: the new profile's page:\n%s" % (name, b.text()[:2000]))

    def profile(self, name):
        with open(os.path.join(self.server.info, "Configs", name)) as saved:
            return "".join(line for line in saved if not line.startswith(("config_name ", "# Configuration name")))

    def another_log(self, name, first, second, measure):
        """Point 1: the first log to its structure page, Back, the second log,
        the defaults; the build counts the second log."""
        b = self.b
        first_path, _ = self.log(name + "-first", first)
        second_path, count = self.log(name + "-second", second)
        self.main_menu()
        b.follow("Create New Profile")
        self.give_log(first_path)
        self.structure_page(name + ", the first log")
        b.shot(name + "-first-structure")
        b.click("cgionly_back")
        b.shot(name + "-back")
        check(b.has_field("treevar_logsource_pathname_0"), "%s: Back is the log page:\n%s" % (name, b.text()[:2000]))
        self.give_log(second_path)
        self.structure_page(name + ", the second log")
        b.shot(name + "-second-structure")
        b.click("cgionly_next")
        self.save(name)
        b.follow("Build Database From Log Source")
        b.until(name + ": the end of the build", lambda: "Built or updated the database" in b.text())
        b.shot(name + "-built")
        b.follow("View Statistics")
        b.until(name + ": the overview", lambda: overview_value(b.text(), "Total " + measure) is not None)
        b.shot(name + "-statistics")
        value = overview_value(b.text(), "Total " + measure)
        check(value == str(count), "%s: the overview's %s are the second log's %d, not %s" % (name, measure, count, value))

    def every_box(self, name, back):
        """Point 2: every box of the structure page ticked, Next, and with back
        Back and Next again; then Save."""
        b = self.b
        path, _ = self.log("every-box", apache_combined)
        self.main_menu()
        b.follow("Create New Profile")
        self.give_log(path)
        self.structure_page(name)
        for box in BOXES:
            element = self.box(box)
            check(element is not None, "%s: the box %s is offered:\n%s" % (name, box, b.text()[:2000]))
            if not element.is_selected():
                element.click()
        b.shot(name + "-every-box")
        b.click("cgionly_next")
        if back:
            b.shot(name + "-name")
            b.click("cgionly_back")
            b.shot(name + "-back")
            self.structure_page(name + ", after Back")
            unticked = [box for box in BOXES if not (self.box(box) and self.box(box).is_selected())]
            check(not unticked, "%s: every box stays ticked after Back, not %s" % (name, unticked))
            b.click("cgionly_next")
        self.save(name)
        return self.profile(name)


def roads(browser, server, work):
    browser.driver.get(server.url)
    browser.choose_password(PASSWORD)
    road = Back(browser, server, work)
    road.another_log("apache-then-iis", apache_combined, iis_three_blocks, "page views")
    road.another_log("syslog-then-apache", linux_syslog, apache_combined, "page views")
    direct = road.every_box("every-box", False)
    detour = road.every_box("every-box-back", True)
    check(detour == direct, "Back and Next save the profile that the road without Back saves")


def main():
    quarvel, output = (os.path.abspath(argument) for argument in sys.argv[1:3])
    return run_road(output, "quarvel-wizard-back-", lambda work, info: Server(quarvel, work, info), roads)


if __name__ == "__main__":
    sys.exit(main())
