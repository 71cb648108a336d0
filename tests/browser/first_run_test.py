#!/usr/bin/python3
"""A new user's first run in a real browser (headless Chromium through
Selenium) against the real quarvel on 127.0.0.1: on a fresh information
directory, choose the administrator password, log in, create a profile for
the bundled Apache combined sample through the wizard (its format detected,
the proposed fields and views accepted), save it, build its database, open
its statistics and find the sample's hits, counted independently when the
sample was made, on the overview; give the statistics a viewing password
and log out, after which the statistics ask for the login again.  A
screenshot of every page goes into the output folder.

Usage: first_run_test.py QUARVEL SAMPLES_DIR OUTPUT_DIR
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PASSWORD = "first-run secret"
PROFILE = "sample site"
VIEWING_PASSWORD = "viewers only"
STARTED = time.monotonic()
DEADLINE = STARTED + 110  # the whole run stays under two minutes


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def totals(path):
    """The "name value" lines of a sample's independent count."""
    counts = {}
    with open(path) as lines:
        for line in lines:
            name, _, value = line.strip().rpartition(" ")
            if name:
                counts[name] = int(value)
    return counts


class Server:
    """The real web server on a free port of 127.0.0.1, in a process group
    of its own so that stopping it ends its supervisor, the server and any
    request child, and nothing else."""

    def __init__(self, quarvel, info):
        self.info = info
        env = {"PATH": "/usr/bin:/bin", "HOME": info, "LOGANALYSISINFODIR": info}
        self.log = open(os.path.join(info, "..", "server-output.txt"), "w")
        self.process = subprocess.Popen([quarvel, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        url_file = os.path.join(info, "IPC", "URL")
        while time.monotonic() < DEADLINE:
            if os.path.exists(url_file) and os.path.getsize(url_file) > 0:
                with open(url_file) as text:
                    self.url = text.read().strip()
                if self.url:
                    return
            check(self.process.poll() is None, "the server ended at start")
            time.sleep(0.1)
        raise Failure("the server did not start")

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()


class Browser:
    def __init__(self, output, work):
        self.output = output
        self.shots = 0
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                         "--window-size=1280,1600", "--user-data-dir=" + os.path.join(work, "browser")):
            options.add_argument(argument)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_page_load_timeout(60)

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.output, "%02d-%s.png" % (self.shots, name))
        self.driver.save_screenshot(path)
        print("%5.1fs screenshot" % (time.monotonic() - STARTED), path)

    def text(self):
        return self.driver.find_element(By.TAG_NAME, "body").text

    def source(self):
        return self.driver.page_source

    def field(self, name):
        return self.driver.find_element(By.NAME, name)

    def has_field(self, name):
        return bool(self.driver.find_elements(By.NAME, name))

    def click(self, name):
        """Clicks the first control of that name and waits for the page it
        submits."""
        old = self.driver.find_element(By.TAG_NAME, "html")
        self.field(name).click()
        self.settle(old)

    def settle(self, old):
        try:
            WebDriverWait(self.driver, max(1, DEADLINE - time.monotonic())).until(
                lambda driver: self.stale(old) and driver.execute_script("return document.readyState") == "complete")
        except TimeoutException:
            raise Failure("no page came back in time")

    @staticmethod
    def stale(element):
        try:
            element.tag_name
            return False
        except Exception:
            return True

    def until(self, what, condition):
        """Waits for a page that the server sends by itself (a progress page
        that reloads until the build is done)."""
        try:
            WebDriverWait(self.driver, max(1, DEADLINE - time.monotonic()), poll_frequency=0.5).until(
                lambda driver: condition())
        except TimeoutException:
            raise Failure(what + ": not reached in time; the page says:\n" + self.text()[:2000])

    def follow(self, label):
        """Clicks the link or button showing label and waits for its page."""
        old = self.driver.find_element(By.TAG_NAME, "html")
        found = self.driver.find_elements(
            By.XPATH, "//a[normalize-space()='%s'] | //input[@type='submit' and @value='%s']" % (label, label))
        check(found, "a link or button labelled %r on:\n%s" % (label, self.text()[:2000]))
        found[0].click()
        self.settle(old)

    def log_in(self, password):
        username = self.field("cgionly_authentication_username")
        if username.is_displayed():
            username.clear()
            username.send_keys("primary_owner")
        self.field("cgionly_authentication_password").send_keys(password)
        self.click("finish")

    def is_login(self):
        return self.has_field("cgionly_authentication_password")

    def quit(self):
        self.driver.quit()


def overview_value(text, label):
    match = re.search(re.escape(label) + r":\s*([0-9,.]+)", text)
    return match.group(1).replace(",", "") if match else None


def first_run(browser, server, sample, counts):
    # The first page chooses the administrator password.
    browser.driver.get(server.url)
    browser.shot("choose-password")
    check(browser.has_field("password1"), "the first page chooses the password:\n" + browser.text()[:2000])
    browser.field("password1").send_keys(PASSWORD)
    browser.field("password2").send_keys(PASSWORD)
    browser.click("finish")
    browser.shot("password-chosen")

    # Choosing the password logged this browser in; a browser started anew
    # (no cookies) gets the login page at the program's address.
    browser.driver.delete_all_cookies()
    browser.driver.get(server.url)
    check(browser.is_login(), "the login page:\n" + browser.text()[:2000])
    browser.shot("login")
    browser.log_in(PASSWORD)
    check(not browser.is_login(), "the login was taken:\n" + browser.text()[:2000])
    browser.shot("main-menu")

    # "Create New Profile": where is the log?
    browser.follow("Create New Profile")
    browser.shot("log-source")
    check(browser.has_field("treevar_logsource_pathname_0"), "the log-source page:\n" + browser.text()[:2000])
    browser.field("treevar_logsource_pathname_0").send_keys(sample)
    browser.click("cgionly_next")

    # The format is detected: the level-of-detail page comes next; its
    # proposed fields and views are accepted, and hits are counted beside
    # page views.
    browser.shot("structure")
    check(browser.has_field("cpv"), "the level-of-detail page:\n" + browser.text()[:2000])
    hits = browser.driver.find_element(By.CSS_SELECTOR, "input[type=checkbox][name=ch]")
    if not hits.is_selected():
        hits.click()
    browser.click("cgionly_next")

    # The profile's name, and Save: the profile's own page.
    browser.shot("name")
    check(browser.has_field("cn"), "the name page:\n" + browser.text()[:2000])
    name = browser.field("cn")
    name.clear()
    name.send_keys(PROFILE)
    browser.click("save")
    browser.shot("profile-page")
    check("Created profile " + PROFILE in browser.text(), "the new profile's page:\n" + browser.text()[:2000])
    with open(os.path.join(server.info, "Configs", PROFILE)) as saved:
        profile = saved.read()
    check('log_file_format "Apache/NCSA Combined Log Format"' in profile, "the detected format is saved")
    check(sample in profile, "the log source is saved")

    # Build the database; the progress page gives way to the profile's page.
    browser.follow("Build Database From Log Source")
    browser.shot("building")
    browser.until("the end of the build", lambda: "Built or updated the database" in browser.text())
    browser.shot("built")
    check("%s log entries accepted" % format(counts["hits"], ",") in browser.text(),
          "every line of the sample is read:\n" + browser.text()[:2000])

    # The statistics: the overview has the sample's hits.
    browser.follow("View Statistics")
    browser.until("the overview", lambda: overview_value(browser.text(), "Total hits") is not None)
    browser.shot("statistics")
    text = browser.text()
    check(overview_value(text, "Total hits") == str(counts["hits"]),
          "the overview's hits are the sample's %d:\n%s" % (counts["hits"], text[:3000]))

    # Viewers of these statistics must give a password: the profile's
    # options, category Security.
    browser.follow(PROFILE)
    browser.follow("Configuration Options...")
    browser.follow("Security")
    browser.shot("security-options")
    browser.field("cvsp").send_keys(VIEWING_PASSWORD)
    browser.click("cgionly_configpage")
    browser.shot("profile-page-again")

    # Log out from the main menu: the statistics ask for the login again,
    # and show the hits once it is given.
    browser.follow("Back to Administrative Menu")
    browser.click("cgionly_logout")
    browser.shot("logged-out")
    check(browser.is_login(), "the logout ends with the login page:\n" + browser.text()[:2000])
    browser.driver.get(server.url + "?view+" + PROFILE.replace(" ", "%20"))
    browser.shot("statistics-after-logout")
    check(overview_value(browser.text(), "Total hits") is None, "no statistics without the login:\n" +
          browser.text()[:2000])
    check(browser.has_field("entered_config_password"), "the statistics ask for the password:\n" +
          browser.text()[:2000])
    browser.field("entered_config_password").send_keys(VIEWING_PASSWORD)
    browser.click("cgionly_next")
    browser.until("the overview after the login", lambda: overview_value(browser.text(), "Total hits") is not None)
    browser.shot("statistics-after-login")
    check(overview_value(browser.text(), "Total hits") == str(counts["hits"]), "the same hits after the login")


def run(quarvel, output, prefix, prepare, road):
    """Runs road(browser, server) against a server on a fresh information
    directory, which prepare(info) fills first; the screenshots and the
    server's output go into output.  Returns the exit status."""
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    work = tempfile.mkdtemp(prefix=prefix)
    info = os.path.join(work, "LogAnalysisInfo") + "/"
    os.makedirs(info)
    prepare(info)
    server = browser = None
    try:
        server = Server(quarvel, info)
        browser = Browser(output, work)
        road(browser, server)
        print("1 passed, 0 failed")
        return 0
    except (Failure, WebDriverException) as failure:
        print("FAILED:", failure)
        if browser:
            browser.shot("failure")
        print("0 passed, 1 failed")
        return 1
    finally:
        if browser:
            browser.quit()
        if server:
            server.stop()
            shutil.copy(os.path.join(work, "server-output.txt"), output)
        shutil.rmtree(work, ignore_errors=True)


def main():
    quarvel, samples, output = (os.path.abspath(argument) for argument in sys.argv[1:4])
    counts = totals(os.path.join(samples, "access_combined.totals"))
    sample = os.path.join(samples, "access_combined.log")
    return run(quarvel, output, "quarvel-first-run-", lambda info: None,
               lambda browser, server: first_run(browser, server, sample, counts))


if __name__ == "__main__":
    sys.exit(main())
