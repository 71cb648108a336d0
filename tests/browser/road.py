"""What the real-browser tests share: the real quarvel server on a free port
of 127.0.0.1, headless Chromium driven through Selenium, and the checks.
Every page is also kept as a screenshot in the test's output folder."""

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
from selenium.webdriver.support.ui import Select, WebDriverWait

STARTED = time.monotonic()


class Failure(Exception):
    pass


class Deadline:
    """The time a test may take in all; every wait ends by it."""

    at = STARTED + 110

    @classmethod
    def set(cls, seconds):
        cls.at = STARTED + seconds

    @classmethod
    def left(cls):
        return max(1, cls.at - time.monotonic())


def stop_cleanly():
    """A test ended from outside (a time-out of its runner) still stops its
    browser and servers: the signal leaves through the test's finally."""
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("stopped from outside"))


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for_file(path, process, what):
    """The text of a file that a starting server writes, once it is there."""
    while time.monotonic() < Deadline.at:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            with open(path) as text:
                content = text.read().strip()
            if content:
                return content
        check(process.poll() is None, what + ": the server ended at start")
        time.sleep(0.1)
    raise Failure(what + ": the server did not start")


def check_clean_output(path, what):
    """No fault of the sanitizers is reported in the output file."""
    with open(path, errors="replace") as text:
        output = text.read()
    at = output.find("ERROR: AddressSanitizer")
    if at < 0:
        at = output.find("runtime error:")
    check(at < 0, what + " ran clean:\n" + output[max(0, at - 200):at + 3000])


def stop_group(process):
    """Ends a process started in a session of its own, with everything it
    started, and nothing else."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class ServerProcess:
    """A web server started by a test in a process group of its own, so that
    stopping it ends it and everything it started, and nothing else.  Its
    standard output and error go to a file of the work folder."""

    def __init__(self, command, work, env=None):
        self.log = open(os.path.join(work, "server-output.txt"), "w")
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def stop(self):
        if self.log.closed:
            return
        stop_group(self.process)
        self.log.close()

    def outputs(self):
        """The files worth keeping beside the screenshots."""
        return [self.log.name]

    def check_clean(self):
        """Stops the server; none of the processes it ran reported a fault of
        the sanitizers on the way (a request child that died after its
        page)."""
        self.stop()
        for path in self.outputs():
            check_clean_output(path, "the processes of the server")


class Server(ServerProcess):
    """The real built-in web server on a free port of 127.0.0.1."""

    def __init__(self, quarvel, work, info):
        self.info = info
        env = {"PATH": "/usr/bin:/bin", "HOME": info, "LOGANALYSISINFODIR": info}
        super().__init__([quarvel, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"], work, env)
        self.url = wait_for_file(os.path.join(info, "IPC", "URL"), self.process, "the built-in server")


def run_road(output, prefix, start, road):
    """Runs one browser test: a fresh work folder with an empty information
    directory, the server that start(work, info) gives, a browser, then
    road(browser, server, work); the server must have run clean.  Prints
    the result line of the test and returns the exit status."""
    stop_cleanly()
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    work = tempfile.mkdtemp(prefix=prefix)
    info = os.path.join(work, "LogAnalysisInfo") + "/"
    os.makedirs(info)
    server = browser = None
    try:
        server = start(work, info)
        browser = Browser(output, work)
        road(browser, server, work)
        server.check_clean()
        print("1 passed, 0 failed")
        return 0
    except (Failure, WebDriverException, OSError) as failure:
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
            for path in server.outputs():
                if os.path.exists(path):
                    shutil.copy(path, output)
        shutil.rmtree(work, ignore_errors=True)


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
        path = os.path.join(self.output, "%02d-%s.png" % (self.shots, re.sub(r"[^A-Za-z0-9-]+", "-", name)))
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

    def selected(self, name):
        """The text of the chosen entry of a select."""
        return Select(self.field(name)).first_selected_option.text

    def choices(self, name):
        return [option.text for option in Select(self.field(name)).options]

    def click(self, name):
        """Clicks the first control of that name and waits for the page it
        submits."""
        old = self.driver.find_element(By.TAG_NAME, "html")
        self.field(name).click()
        self.settle(old)

    def settle(self, old):
        try:
            WebDriverWait(self.driver, Deadline.left()).until(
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
        def reached():
            check("Quarvel Error" not in self.text(), what + ": an error page:\n" + self.text()[:2000])
            return condition()

        try:
            WebDriverWait(self.driver, Deadline.left(), poll_frequency=0.5).until(lambda driver: reached())
        except TimeoutException:
            raise Failure(what + ": not reached in time; the page says:\n" + self.text()[:2000])

    def follow(self, label):
        """Clicks the link or button showing label and waits for its page."""
        old = self.driver.find_element(By.TAG_NAME, "html")
        # A label written with non-breaking spaces (the view sidebar's) reads
        # as one with blanks.
        found = self.driver.find_elements(
            By.XPATH, "//a[normalize-space(translate(., '\u00a0', ' '))='%s'] | "
            "//input[@type='submit' and @value='%s']" % (label, label))
        check(found, "a link or button labelled %r on:\n%s" % (label, self.text()[:2000]))
        found[0].click()
        self.settle(old)

    def choose_password(self, password):
        """The page of the first administrator password, which this page
        must be: the password typed twice."""
        check(self.has_field("password1"), "the page that chooses the password:\n" + self.text()[:2000])
        self.field("password1").send_keys(password)
        self.field("password2").send_keys(password)
        self.click("finish")

    def log_in(self, password):
        username = self.field("cgionly_authentication_username")
        if username.is_displayed():
            username.clear()
            username.send_keys("primary_owner")
        self.field("cgionly_authentication_password").send_keys(password)
        self.click("finish")

    def is_login(self):
        return self.has_field("cgionly_authentication_password")

    def main_menu(self, url, password):
        """The server's first page, logged in as the administrator."""
        self.driver.get(url)
        if self.is_login():
            self.log_in(password)

    def quit(self):
        self.driver.quit()


def overview_value(text, label):
    match = re.search(re.escape(label) + r":\s*([0-9,.]+)", text)
    return match.group(1).replace(",", "") if match else None
