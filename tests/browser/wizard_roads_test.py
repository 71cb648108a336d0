#!/usr/bin/python3
"""The wizard's road for every kind of log a new user brings, in a real
browser (headless Chromium through Selenium) against the real quarvel on
127.0.0.1, every default accepted: for an Apache combined log, an IIS W3C
log with three header blocks, a plain Linux syslog, an sshd auth log and an
Apache error log, each a new profile whose format is detected or
preselected; its build, the overview's count equal to the test's own count
of its log, then Rebuild (the confirmation, then the same count again) and
Delete (the confirmation, then nothing left of the profile).  A log that no
plug-in reads gets a clear message and the whole list to choose from.  The
logs are written by the test itself.  A screenshot of every page goes into
the output folder.

Usage: wizard_roads_test.py QUARVEL OUTPUT_DIR
"""

import os
import re
import subprocess
import sys

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from road import Deadline, Server, check, overview_value, run_road

PASSWORD = "wizard-road secret"
Deadline.set(300)  # the whole run, six logs, stays under five minutes
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
DAYS = "Mon Tue Wed Thu Fri Sat Sun".split()

# The file types that the web plug-ins' filters count as hits only.
HIT_ONLY = (".jpeg", ".jpg", ".gif", ".ico", ".png", ".css", ".swf", ".js", ".class")
PAGES = ["/", "/index.html", "/about.html", "/products/", "/products/server.html", "/docs/config.html",
         "/search.php", "/blog/2026/11/notes.html", "/downloads/client.tar.gz"]
RESOURCES = ["/images/logo.png", "/css/site.css", "/js/app.js", "/images/banner.jpg", "/favicon.ico",
             "/images/icon.gif"]
AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36"


def is_page_view(path):
    return not path.lower().split("?")[0].endswith(HIT_ONLY)


def clock(seconds):
    """(day of November 2026, hour, minute, second) of a moment that many
    seconds after its start."""
    minutes, second = divmod(seconds, 60)
    hours, minute = divmod(minutes, 60)
    return 1 + hours // 24, hours % 24, minute, second


def web_hits(count):
    """(clock, host, path, status) of count requests; the first few are
    images, as a log that starts with a page's pictures has it."""
    hits = []
    for n in range(count):
        path = RESOURCES[n % len(RESOURCES)] if n < 8 or n % 3 == 1 else PAGES[n % len(PAGES)]
        hits.append((clock(n * 37), "10.1.%d.%d" % (n % 7, n % 50 + 1), path, 404 if n % 29 == 5 else 200))
    return hits


def apache_combined(path):
    hits = web_hits(300)
    with open(path, "w") as log:
        for n, ((day, hour, minute, second), host, page, status) in enumerate(hits):
            log.write('%s - - [%02d/Nov/2026:%02d:%02d:%02d +0000] "GET %s HTTP/1.1" %d %d "-" "%s"\n' %
                      (host, day, hour, minute, second, page, status, 500 + (n * 131) % 40000, AGENT))
    return sum(1 for hit in hits if is_page_view(hit[2]))


def iis_three_blocks(path):
    """An IIS log whose server restarted twice: a header block at each
    start, the fields the same."""
    hits = web_hits(240)
    header = ("#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
              "#Date: 2026-11-01 %s\n"
              "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
              "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\n")
    with open(path, "w") as log:
        for n, ((day, hour, minute, second), host, page, status) in enumerate(hits):
            stamp = "%02d:%02d:%02d" % (hour, minute, second)
            if n % 80 == 0:
                log.write(header % stamp)
            log.write("2026-%02d-%02d %s 10.0.0.4 GET %s - 443 - %s %s - %d 0 0 %d\n" %
                      (11, day, stamp, page, host, AGENT.replace(" ", "+"), status, 15 + n % 300))
    return sum(1 for hit in hits if is_page_view(hit[2]))


def syslog(path, host, count, message):
    """count syslog lines of the host, line n saying message(n); the count."""
    with open(path, "w") as log:
        for n in range(count):
            log.write("Nov %2d %02d:%02d:%02d %s %s\n" % (clock(n * 41) + (host, message(n))))
    return count


def linux_syslog(path):
    messages = ["kernel: [ 12.345678] EXT4-fs (sda1): mounted filesystem with ordered data mode",
                "systemd[1]: Started Daily apt download activities.",
                "CRON[%d]: (root) CMD (   cd / && run-parts --report /etc/cron.hourly)",
                "rsyslogd: [origin software=\"rsyslogd\" swVersion=\"8.2302.0\"] rsyslogd was HUPed",
                "dhclient[%d]: DHCPACK of 192.168.1.20 from 192.168.1.1",
                "NetworkManager[%d]: <info>  [1730419200.1234] device (eth0): state change: activated"]
    return syslog(path, "webhost", 200, lambda n: messages[n % len(messages)].replace("%d", str(400 + n)))


def sshd_auth(path):
    messages = ["sshd[%d]: Accepted publickey for alice from 203.0.113.%d port 51234 ssh2: ED25519 SHA256:abc",
                "sshd[%d]: Failed password for invalid user admin from 198.51.100.%d port 40022 ssh2",
                "sshd[%d]: pam_unix(sshd:session): session opened for user alice(uid=1000) by (uid=0) %d",
                "sshd[%d]: Connection closed by authenticating user root 192.0.2.%d port 33000 [preauth]",
                "sudo:    alice : TTY=pts/0 ; PWD=/home/alice ; USER=root ; COMMAND=/usr/bin/apt %d %d"]
    return syslog(path, "bastion", 150, lambda n: messages[n % len(messages)] % (2000 + n, n % 250))


def apache_error(path):
    count = 120
    with open(path, "w") as log:
        for n in range(count):
            day, hour, minute, second = clock(n * 53)
            log.write("[%s Nov %02d %02d:%02d:%02d.%06d 2026] [core:error] [pid %d] [client 10.0.0.%d:%d] "
                      "AH00124: Request exceeded the limit of 10 internal redirects\n" %
                      (DAYS[(day + 5) % 7], day, hour, minute, second, n * 17, 1234 + n % 5, n % 40 + 1, 50000 + n))
    return count


def unreadable(path):
    with open(path, "w") as log:
        for n in range(40):
            log.write("note %d: nothing here is a log line of any kind\n" % n)


class Road:
    def __init__(self, quarvel, browser, server, work):
        self.quarvel = quarvel
        self.browser = browser
        self.server = server
        self.work = work

    def main_menu(self):
        self.browser.driver.get(self.server.url)
        if self.browser.is_login():
            self.browser.log_in(PASSWORD)
        check(self.browser.has_field("cgionly_adminmenuoption") or "Create New Profile" in self.browser.text(),
              "the main menu:\n" + self.browser.text()[:2000])

    def to_format_choice(self, name, log):
        """The wizard from the main menu to the page after the log source."""
        b = self.browser
        self.main_menu()
        b.follow("Create New Profile")
        b.shot(name + "-log-source")
        b.field("treevar_logsource_pathname_0").send_keys(log)
        b.click("cgionly_next")
        b.shot(name + "-after-log-source")

    def create(self, name, log, expected_format):
        b = self.browser
        self.to_format_choice(name, log)
        if b.has_field("lff"):
            # More than one format fits: the best is preselected.
            check(b.selected("lff") == expected_format,
                  "%s: %r preselected, not %r" % (name, expected_format, b.selected("lff")))
            b.click("cgionly_next")
        check(b.has_field("cgionly_xref_datetime") or b.has_field("cpv") or b.has_field("ch"),
              "%s: the structure page:\n%s" % (name, b.text()[:2000]))
        b.shot(name + "-structure")
        self.structure_text = b.text()
        b.click("cgionly_next")
        check(b.has_field("cn"), "%s: the name page:\n%s" % (name, b.text()[:2000]))
        b.field("cn").clear()
        b.field("cn").send_keys(name)
        b.click("save")
        b.shot(name + "-profile-page")
        check("Created profile " + name in b.text(), "%s: the new profile's page:\n%s" % (name, b.text()[:2000]))
        with open(os.path.join(self.server.info, "Configs", name)) as saved:
            profile = saved.read()
        check('log_file_format "%s"' % expected_format in profile,
              "%s: the format %r is saved:\n%s" % (name, expected_format, profile[:1500]))

    def built(self, name, count, measure, lines, shown):
        """The build's progress page gives way to the profile's page, which
        says what was counted: page views alone are page views of the lines
        read (a syslog's are its entries, as its statistics call them), not
        entries rejected."""
        b = self.browser
        b.until(name + ": the end of the build", lambda: "Built or updated the database" in b.text())
        b.shot(name + "-built")
        if measure == "page views":
            said = "%s %s of LINES lines read: " % (format(count, ","), shown)
        else:
            said = "LINES lines read: %s entries accepted, " % format(count, ",")
        # The lines of a log's header blocks are no entries: only the
        # entries' figure is the test's own there.
        said = re.escape(said).replace("LINES", format(lines, ",") if lines else "[0-9,]+")
        check(re.search(said, b.text()), "%s: the build says %r:\n%s" % (name, said, b.text()[:2000]))

    def command_line_summary(self, name, count, lines, shown):
        """The same profile built from the command line ends with the same
        figures."""
        run = subprocess.run([self.quarvel, "-rfcf", name, "-cm", "create_database"], capture_output=True,
                             text=True, timeout=Deadline.left(),
                             env={"PATH": "/usr/bin:/bin", "LOGANALYSISINFODIR": self.server.info})
        check(run.returncode == 0, "%s: the command-line build:\n%s%s" % (name, run.stdout, run.stderr))
        # The summary is a message: standard error.
        last = run.stderr.strip().splitlines()[-1]
        said = "%s %s of %s lines read" % (format(count, ","), shown, format(lines, ","))
        check(last.startswith(said), "%s: the summary line says %r: %s" % (name, said, last))

    def overview(self, name, count, measure):
        b = self.browser
        b.until(name + ": the overview", lambda: overview_value(b.text(), "Total " + measure) is not None)
        b.shot(name + "-statistics")
        value = overview_value(b.text(), "Total " + measure)
        check(value == str(count), "%s: the overview's %s are the log's %d, not %s:\n%s" %
              (name, measure, count, value, b.text()[:3000]))

    def bookmark(self, name):
        """A bookmark of the page names the address the server answers at."""
        b = self.browser
        b.follow("Bookmark")
        b.shot(name + "-bookmark")
        link = b.driver.find_element(By.XPATH, "//a[contains(@href, '?view+')]").get_attribute("href")
        check(link.startswith(self.server.url), "%s: the bookmark's address %s is the server's %s" %
              (name, link, self.server.url))

    def confirm_rebuild(self, name):
        b = self.browser
        b.shot(name + "-rebuild-confirmation")
        database = os.path.join(self.server.info, "Databases", name) + "/"
        check("The database in %s will be erased" % database in b.text(),
              "%s: the rebuild asks first:\n%s" % (name, b.text()[:2000]))
        check(os.path.exists(os.path.join(database, "config")), "%s: nothing is erased before the answer" % name)
        stamp = os.stat(os.path.join(database, "config")).st_mtime_ns
        b.click("cgionly_next")
        return stamp

    def cancel_rebuild(self, name):
        """Cancel on the confirmation goes back without building: the
        database's files stay as they were."""
        b = self.browser
        database = os.path.join(self.server.info, "Databases", name)
        before = {f: os.stat(os.path.join(database, f)).st_mtime_ns for f in os.listdir(database)}
        b.follow("Cancel")
        b.shot(name + "-rebuild-cancelled")
        check("will be erased" not in b.text(), "%s: Cancel leaves the confirmation:\n%s" % (name, b.text()[:2000]))
        after = {f: os.stat(os.path.join(database, f)).st_mtime_ns for f in os.listdir(database)}
        check(before == after, name + ": Cancel leaves the database as it was")

    def rebuilt(self, name, stamp):
        config = os.path.join(self.server.info, "Databases", name, "config")
        check(os.path.exists(config) and os.stat(config).st_mtime_ns != stamp, name + ": the database was built again")

    def delete(self, name):
        """Delete Profile from the main menu: the confirmation names the
        database that goes too, then nothing of the profile is left."""
        b = self.browser
        self.main_menu()
        b.follow("Delete Profile")
        Select(b.field("rfcf")).select_by_visible_text(name)
        b.click("cgionly_deleteconfig")
        b.shot(name + "-delete-confirmation")
        database = os.path.join(self.server.info, "Databases", name) + "/"
        check("The profile %s will be deleted, and its database in %s with it" % (name, database) in b.text(),
              "%s: the deletion asks first:\n%s" % (name, b.text()[:2000]))
        check(os.path.exists(os.path.join(self.server.info, "Configs", name)),
              name + ": nothing goes before the answer")
        b.field("password").send_keys(PASSWORD)
        b.click("cgionly_next")
        b.shot(name + "-deleted")
        check("The profile %s has been deleted, and its database in %s with it." % (name, database) in b.text(),
              "%s: the deletion says what went:\n%s" % (name, b.text()[:2000]))
        check(not os.path.exists(os.path.join(self.server.info, "Configs", name)), name + ": the profile is gone")
        check(not os.path.exists(database), name + ": its database is gone")
        b.click("finish")
        check(name not in b.text(), "%s: the main menu no longer names it:\n%s" % (name, b.text()[:2000]))

    def road(self, number, name, writer, expected_format, measure, shown):
        b = self.browser
        log = os.path.join(self.work, name + ".log")
        count = writer(log)
        with open(log) as text:
            lines = [line for line in text]
        lines = 0 if any(line.startswith("#") for line in lines) else len(lines)
        self.create(name, log, expected_format)
        if measure == "page views":
            check("An entry that is not a page is not counted at all unless Count hits is ticked" in
                  self.structure_text, "%s: the structure page says what page views leave out:\n%s" %
                  (name, self.structure_text[:2000]))
        b.follow("Build Database From Log Source")
        self.built(name, count, measure, lines, shown)
        if measure == "page views" and number == 0:
            self.command_line_summary(name, count, lines, shown)
        b.follow("View Statistics")
        self.overview(name, count, shown)
        if number == 0:
            self.bookmark(name)
        # Rebuild: from the statistics page for every other kind of log,
        # from the profile's page for the rest.
        if number % 2:
            b.follow("Rebuild the database")
            self.cancel_rebuild(name)
            self.overview(name, count, shown)
            b.follow("Rebuild the database")
            stamp = self.confirm_rebuild(name)
            self.overview(name, count, shown)
        else:
            for cancelled in (True, False):
                self.main_menu()
                b.follow("Open Profile")
                Select(b.field("rfcf")).select_by_visible_text(name)
                b.click("cgionly_openconfig")
                b.follow("Rebuild Database From Log Source")
                if cancelled:
                    self.cancel_rebuild(name)
                    check(b.has_field("cgionly_adminmenuoption"), "%s: Cancel goes back to the main menu:\n%s" %
                          (name, b.text()[:2000]))
            stamp = self.confirm_rebuild(name)
            self.built(name, count, measure, lines, shown)
            b.follow("View Statistics")
            self.overview(name, count, shown)
        self.rebuilt(name, stamp)
        self.delete(name)


def images_only_road(road):
    """A web log of pictures alone, every default accepted: no entry is a
    page, and the build's page names that cause and its cure."""
    b = road.browser
    name = "pictures-only"
    log = os.path.join(road.work, name + ".log")
    with open(log, "w") as text:
        for n in range(30):
            text.write('10.2.0.%d - - [01/Nov/2026:00:%02d:00 +0000] "GET %s HTTP/1.1" 200 %d "-" "%s"\n' %
                       (n + 1, n, RESOURCES[n % len(RESOURCES)], 900 + n, AGENT))
    road.create(name, log, "Apache/NCSA Combined Log Format")
    b.follow("Build Database From Log Source")
    b.until(name + ": the end of the build", lambda: "No valid log entries were found" in b.text())
    b.shot(name + "-built")
    check("Only page views are counted (count_page_views), not hits (count_hits), and no entry of the log is a "
          "page" in b.text(), "%s: the build names the cause:\n%s" % (name, b.text()[:3000]))


def unreadable_road(road):
    """A log that no plug-in reads: a clear message and the whole library to
    choose from, syslog formats included; going on without a choice asks
    for one."""
    b = road.browser
    log = os.path.join(road.work, "unreadable.log")
    unreadable(log)
    road.to_format_choice("unreadable", log)
    check("No log format was recognised in the first lines of your log" in b.text(),
          "the log no plug-in reads:\n" + b.text()[:2000])
    choices = b.choices("lff")
    for label in ("Apache/NCSA Combined Log Format", "IIS Extended (W3C) Web Server Log Format", "Unix Syslog",
                  "Apache 2.4 Error Log Format"):
        check(label in choices, "%r among the %d formats to choose from" % (label, len(choices)))
    check(len(choices) > 300, "the whole library: %d formats" % len(choices))
    b.click("cgionly_next")
    b.shot("unreadable-no-choice")
    check("Please choose the format of your log from the list before you go on" in b.text(),
          "going on without a choice asks for one:\n" + b.text()[:2000])
    check(b.has_field("lff"), "the list is offered again")


def roads(quarvel, browser, server, work):
    b = browser
    b.driver.get(server.url)
    b.choose_password(PASSWORD)
    road = Road(quarvel, browser, server, work)
    # The measure the wizard proposes, and what the overview calls it: a
    # syslog's page views are its entries.
    for number, (name, writer, expected, measure, shown) in enumerate([
            ("apache-combined", apache_combined, "Apache/NCSA Combined Log Format", "page views", "page views"),
            ("iis-three-blocks", iis_three_blocks, "IIS Extended (W3C) Web Server Log Format", "page views",
             "page views"),
            ("linux-syslog", linux_syslog, "Unix Syslog", "page views", "entries"),
            ("sshd-auth", sshd_auth, "Unix Syslog", "page views", "entries"),
            ("apache-error", apache_error, "Apache 2.4 Error Log Format", "errors", "errors")]):
        road.road(number, name, writer, expected, measure, shown)
    images_only_road(road)
    unreadable_road(road)


def main():
    quarvel, output = (os.path.abspath(argument) for argument in sys.argv[1:3])
    return run_road(output, "quarvel-wizard-roads-", lambda work, info: Server(quarvel, work, info),
                    lambda browser, server, work: roads(quarvel, browser, server, work))


if __name__ == "__main__":
    sys.exit(main())
