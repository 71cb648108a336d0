#!/usr/bin/python3
"""A new user's install under a real web server, in a real browser
(headless Chromium through Selenium): Debian's lighttpd, started by the
test on a port of its own of 127.0.0.1, runs the real quarvel as the CGI
program /cgi-bin/quarvel with LOGANALYSISINFODIR set in its environment.
The first page asks where the web server shows quarvel's images; its
Browse button opens the file browser, which brings back the directory
chosen in it; with the web site's own directory and URL typed in, the logo
appears; then the
administrator password, one profile of an Apache combined log the test
writes (its format detected, every default accepted), its build and its
statistics page, whose every picture answers a GIF.  lighttpd is stopped at
the end.  A screenshot of every page goes into the output folder.

Usage: cgi_road_test.py QUARVEL OUTPUT_DIR
"""

import os
import shutil
import socket
import sys
import urllib.request

from selenium.webdriver.common.by import By

from road import Deadline, ServerProcess, check, overview_value, run_road, wait_for_file

PASSWORD = "cgi-road secret"
PROFILE = "web site"
LIGHTTPD = "/usr/sbin/lighttpd"
Deadline.set(150)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Lighttpd(ServerProcess):
    """lighttpd in the foreground with the quarvel executable as its CGI
    program and a document root of its own; the standard error of the CGI
    program goes to lighttpd's error log."""

    def __init__(self, quarvel, work, info):
        self.root = os.path.join(work, "htdocs")
        cgi = os.path.join(work, "cgi-bin")
        os.makedirs(self.root)
        os.makedirs(cgi)
        shutil.copy(quarvel, os.path.join(cgi, "quarvel"))
        self.port = free_port()
        self.url = "http://127.0.0.1:%d/" % self.port
        self.errors = os.path.join(work, "lighttpd-errors.txt")
        pid = os.path.join(work, "lighttpd.pid")
        config = os.path.join(work, "lighttpd.conf")
        with open(config, "w") as text:
            text.write('server.document-root = "%s"\n' % self.root)
            text.write('server.bind = "127.0.0.1"\nserver.port = %d\n' % self.port)
            text.write('server.errorlog = "%s"\nserver.pid-file = "%s"\n' % (self.errors, pid))
            text.write('server.modules = ("mod_alias", "mod_setenv", "mod_cgi")\n')
            text.write('alias.url = ("/cgi-bin/" => "%s/")\n' % cgi)
            text.write('$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }\n')
            text.write('setenv.add-environment = ("LOGANALYSISINFODIR" => "%s")\n' % info)
            text.write('mimetype.assign = (".gif" => "image/gif", ".html" => "text/html")\n')
        super().__init__([LIGHTTPD, "-D", "-f", config], work)
        wait_for_file(pid, self.process, "lighttpd")

    def outputs(self):
        return super().outputs() + [self.errors]


def answers_gif(url, what):
    with urllib.request.urlopen(url, timeout=Deadline.left()) as reply:
        body = reply.read()
        check(reply.status == 200 and body[:6] in (b"GIF87a", b"GIF89a"),
              "%s %s answers a GIF, not %d %r" % (what, url, reply.status, body[:20]))


def pictures_answer(browser, what):
    """Every picture of the page is a GIF that the web server sends."""
    sources = sorted({image.get_attribute("src") for image in browser.driver.find_elements(By.TAG_NAME, "img")})
    check(sources, what + ": the page shows pictures")
    for source in sources:
        answers_gif(source, what + ": the picture")
    return sources


def combined_log(path):
    """An Apache combined log; the count of its page views."""
    pages = ["/", "/index.html", "/about.html", "/products/server.html", "/images/logo.png", "/css/site.css"]
    views = 0
    with open(path, "w") as log:
        for n in range(120):
            page = pages[n % len(pages)]
            views += not page.endswith((".png", ".css"))
            log.write('10.3.%d.%d - - [02/Nov/2026:%02d:%02d:00 +0000] "GET %s HTTP/1.1" 200 %d "-" "Mozilla/5.0"\n' %
                      (n % 5, n % 40 + 1, n // 60, n % 60, page, 300 + n))
    return views


def road(browser, server, work):
    b = browser
    # The first page: where does the web server show quarvel's images?
    b.driver.get(server.url + "cgi-bin/quarvel")
    b.shot("server-directory")
    check(b.has_field("ssd") and b.has_field("ssu"), "the first page asks for the directory:\n" + b.text()[:2000])
    for name in ("ssd", "ssu"):
        field = b.field(name)
        check(field.get_attribute("maxlength") is None and int(field.get_attribute("size")) >= 40,
              "the field %s is wide and has no length limit" % name)
    check(not b.driver.find_elements(By.TAG_NAME, "img"), "no picture before the directory is chosen:\n" +
          b.source()[:3000])
    check(b.field("ssu").get_attribute("value") == server.url + "quarvel/",
          "the web server's own URL is proposed, not %r" % b.field("ssu").get_attribute("value"))
    # Browse opens the file browser before any password exists; going to
    # the work folder and choosing the web site's directory there brings
    # it back into the field.
    # Cancel, after looking around, gives the first page back as it was.
    proposed = b.field("ssd").get_attribute("value")
    b.click("browsefor_ssd")
    b.field("cgionly_gotodirname").send_keys(work)
    b.click("cgionly_goto")
    b.click("cgionly_browse_cancel")
    b.shot("browse-cancelled")
    check(b.has_field("ssd") and b.field("ssd").get_attribute("value") == proposed and not b.is_login(),
          "Cancel gives back the first page with the directory as it was:\n" + b.text()[:2000])
    b.click("browsefor_ssd")
    b.shot("browse")
    check("Contents of" in b.text() and b.has_field("cgionly_gotodirname") and not b.is_login(),
          "Browse opens the file browser:\n" + b.text()[:2000])
    b.field("cgionly_gotodirname").send_keys(work)
    b.click("cgionly_goto")
    b.shot("browse-work-folder")
    check("Contents of %s/" % work in b.text() and "htdocs" in b.text(), "the work folder is listed:\n" +
          b.text()[:2000])
    old = b.driver.find_element(By.TAG_NAME, "html")
    b.driver.find_element(By.XPATH, "//a[contains(@href, \"fileSelected('%s/')\")]" % server.root).click()
    b.settle(old)
    b.shot("browse-chosen")
    check(b.has_field("ssd") and b.field("ssd").get_attribute("value") == server.root + "/",
          "the chosen directory is in the field:\n" + b.text()[:2000])
    directory = os.path.join(server.root, "quarvel")
    b.field("ssd").clear()
    b.field("ssd").send_keys(directory)
    b.click("cgionly_next")
    b.shot("logo")
    check("Above you should see the Quarvel logo" in b.text(), "the test of the directory:\n" + b.text()[:2000])
    check(os.path.exists(os.path.join(directory, "picts", "logo.gif")), "the logo is written to the directory")
    pictures_answer(b, "the logo page")
    b.click("finish")

    # The administrator password, then the profile list.
    b.shot("choose-password")
    b.choose_password(PASSWORD)
    b.shot("main-menu")
    check("Create New Profile" in b.text(), "the main menu:\n" + b.text()[:2000])
    pictures_answer(b, "the main menu")

    # One profile of an Apache combined log, every default accepted.
    log = os.path.join(work, "access.log")
    views = combined_log(log)
    b.follow("Create New Profile")
    b.field("treevar_logsource_pathname_0").send_keys(log)
    b.click("cgionly_next")
    b.shot("structure")
    check(b.has_field("cpv"), "the format is detected:\n" + b.text()[:2000])
    b.click("cgionly_next")
    b.field("cn").clear()
    b.field("cn").send_keys(PROFILE)
    b.click("save")
    b.shot("profile")
    check("Created profile " + PROFILE in b.text(), "the new profile's page:\n" + b.text()[:2000])
    b.follow("Build Database From Log Source")
    b.until("the end of the build", lambda: "Built or updated the database" in b.text())
    b.shot("built")
    check("%d page views of 120 lines" % views in b.text(), "the build's figures:\n" + b.text()[:2000])

    # Its statistics, pictures included.
    b.follow("View Statistics")
    b.until("the overview", lambda: overview_value(b.text(), "Total page views") is not None)
    b.shot("statistics")
    check(overview_value(b.text(), "Total page views") == str(views), "the overview's page views:\n" +
          b.text()[:3000])
    for view in ("Graphs of traffic over time", "Days", "Web browsers"):
        b.follow(view)
        b.shot(view)
        sources = pictures_answer(b, "the view " + view)
        check(any(source.startswith(server.url + "quarvel/") for source in sources),
              "%s: the pictures come from the chosen directory: %r" % (view, sources))

    # A bookmark of the page names an address the web server answers: the
    # link leads back to the same statistics.
    b.follow("Bookmark")
    b.shot("bookmark")
    check("A bookmark of this page has been made" in b.text(), "the bookmark note:\n" + b.text()[:2000])
    link = b.driver.find_element(By.XPATH, "//a[contains(@href, '?view+')]").get_attribute("href")
    check(link.startswith(server.url + "cgi-bin/quarvel?view+"), "the bookmark's address: " + link)
    b.driver.get(link)
    b.until("the bookmarked page", lambda: overview_value(b.text(), "Total page views") is not None or
            "Web browsers" in b.text())
    b.shot("bookmarked")


def start(quarvel, work, info):
    check(os.access(LIGHTTPD, os.X_OK), "lighttpd is installed (scripts/setup)")
    return Lighttpd(quarvel, work, info)


def main():
    quarvel, output = (os.path.abspath(argument) for argument in sys.argv[1:3])
    return run_road(output, "quarvel-cgi-road-", lambda work, info: start(quarvel, work, info), road)


if __name__ == "__main__":
    sys.exit(main())
