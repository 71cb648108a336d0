#!/usr/bin/python3
"""The options page of a profile in a real browser (headless Chromium
through Selenium, the page's own script run by the browser) against the real
quarvel on 127.0.0.1, logged in as the administrator, on the bundled Apache
combined sample profile:

- a database field is based on another log field and saved twice: the menu
  shows the new field after each save, and the profile keeps it; basing a
  field on a log field that another database field already has is refused
  with a message and stores nothing;
- the page is saved, then a log source's type is changed (the menu submits
  its form by itself), the new type's command is typed and the page saved
  again: the profile reads back with the command as its log source, and the
  browser's console holds no script error.

A screenshot of every page goes into the output folder.

Usage: options_page_test.py QUARVEL SAMPLES_DIR OUTPUT_DIR
"""

import hashlib
import os
import re
import sys

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road  # noqa: E402  the browser tests' server, browser and checks

from road import Failure, check  # noqa: E402

PASSWORD = "options secret"
PROFILE = "sample"
COMMAND = "cat /dev/null"


def profile_text(info):
    with open(os.path.join(info, "Configs", PROFILE)) as text:
        return text.read()


def database_fields(info):
    """The names of the profile's database fields, in order."""
    block = re.search(r"\ndatabase_field_info\n  standard\n(.*?)\n  field_end", profile_text(info), re.S)
    check(block, "the profile has its database fields:\n" + profile_text(info))
    return [re.match(r'\s*"([^"]*)"', line).group(1) for line in block.group(1).split("\n")]


def install(info, samples):
    os.makedirs(os.path.join(info, "Configs"))
    with open(os.path.join(info, "AdminPassword"), "w") as digest:
        digest.write(hashlib.md5(PASSWORD.encode()).hexdigest())
    with open(os.path.join(samples, "sample_combined.cfg")) as sample:
        text = sample.read().replace("@SAMPLES@", samples).replace("@INFO@", info)
    with open(os.path.join(info, "Configs", PROFILE), "w") as profile:
        profile.write(text)


def new_page(browser, old, what, seconds=20):
    """Waits (a short while) for the page that replaces old."""
    try:
        WebDriverWait(browser.driver, seconds).until(
            lambda driver: browser.stale(old) and driver.execute_script("return document.readyState") == "complete")
    except TimeoutException:
        raise Failure(what + ": no page came back; the page says:\n" + browser.text()[:2000])


def tab(browser, category, page=True):
    """Clicks the options page's tab of category: the page is saved and (when
    page) the tab's page comes back."""
    old = browser.driver.find_element(By.TAG_NAME, "html")
    browser.driver.find_element(By.XPATH, "//a[@href=\"JavaScript:categoryClick('%s');\"]" % category).click()
    new_page(browser, old, "the %s tab" % category)
    if page:
        check(browser.has_field("ac") and browser.field("ac").get_attribute("value") == category,
              "the %s tab's page:\n%s" % (category, browser.text()[:2000]))


def choose(browser, name, text, submits):
    """Chooses the option showing text in the menu called name; a menu that
    submits its form (by the page's own script) brings a new page."""
    old = browser.driver.find_element(By.TAG_NAME, "html")
    Select(browser.field(name)).select_by_visible_text(text)
    if submits:
        new_page(browser, old, "choosing %r in %s" % (text, name))


def log_in(browser, server):
    browser.driver.get(server.url)
    check(browser.is_login(), "the login page:\n" + browser.text()[:2000])
    browser.log_in(PASSWORD)


def open_options(browser, server):
    """From the main menu: the profile, then its options."""
    browser.driver.get(server.url + "?admin")
    browser.follow("Open Profile")
    Select(browser.field("rfcf")).select_by_visible_text(PROFILE)
    browser.click("cgionly_openconfig")
    browser.follow("Configuration Options...")
    browser.shot("options")


def database_field_road(browser, server):
    info = server.info
    fields = database_fields(info)
    index = fields.index("screen depth")
    check("server domain" not in fields, "the sample has no database field of the server domain")
    tab(browser, "database_fields")
    browser.click("expand this database field (%d)" % index)
    browser.shot("database-field-expanded")
    menu = "treevar_dbfield_name_%d" % index
    check(Select(browser.field(menu)).first_selected_option.text == "screen depth", "the menu shows the field")
    choose(browser, menu, "server domain", False)
    for save in ("first", "second"):
        tab(browser, "database_fields")
        browser.shot("database-field-saved-" + save)
        check(database_fields(info)[index] == "server domain",
              "after the %s save the profile keeps the new log field: %s" % (save, database_fields(info)))
        check(Select(browser.field(menu)).first_selected_option.text == "server domain",
              "after the %s save the menu shows the stored field" % save)
    # Another field based on a log field that a database field has already.
    stored = profile_text(info)
    choose(browser, menu, "hostname", False)
    tab(browser, "database_fields", page=False)
    browser.shot("database-field-refused")
    check('two database fields named "hostname"' in browser.text(),
          "the refusal names the field:\n" + browser.text()[:2000])
    check(profile_text(info) == stored, "a refused save stores nothing")


def log_source_road(browser, server):
    info = server.info
    open_options(browser, server)
    tab(browser, "logsource")
    # Saved once: the edited file's own settings now drive the page.
    tab(browser, "logsource")
    browser.shot("log-source-saved")
    check(browser.has_field("treevar_logsource_pathname_0"), "a local log source:\n" + browser.text()[:2000])
    choose(browser, "treevar_logsource_type_0", "Get log data from command output", True)
    browser.shot("log-source-command")
    check(browser.has_field("treevar_logsource_command_0"),
          "the type's own rows came back:\n" + browser.text()[:2000])
    browser.field("treevar_logsource_command_0").send_keys(COMMAND)
    tab(browser, "logsource")
    browser.shot("log-source-command-saved")
    text = profile_text(info)
    check('\nlsu "`%s`"' % COMMAND in text, "the profile reads back with the command:\n" + text)
    check(browser.field("treevar_logsource_command_0").get_attribute("value") == COMMAND,
          "the page shows the stored command")
    # And back to a local file, the menu's form again.
    choose(browser, "treevar_logsource_type_0", "Get log files from local disk", True)
    check(browser.has_field("treevar_logsource_pathname_0"), "the local rows came back")


def main():
    quarvel, samples, output = (os.path.abspath(argument) for argument in sys.argv[1:4])
    road.Deadline.set(110)  # the whole run stays under two minutes

    def options_page(browser, server):
        log_in(browser, server)
        open_options(browser, server)
        database_field_road(browser, server)
        log_source_road(browser, server)

    def start(work, info):
        install(info, samples)
        return road.Server(quarvel, work, info)

    return road.run_road(output, "quarvel-options-page-", start,
                         lambda browser, server, work: options_page(browser, server))


if __name__ == "__main__":
    sys.exit(main())
