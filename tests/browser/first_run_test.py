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
import sys

from selenium.webdriver.common.by import By

from road import Deadline, Server, check, overview_value, run_road

PASSWORD = "first-run secret"
PROFILE = "sample site"
VIEWING_PASSWORD = "viewers only"
Deadline.set(110)  # the whole run stays under two minutes


def totals(path):
    """The "name value" lines of a sample's independent count."""
    counts = {}
    with open(path) as lines:
        for line in lines:
            name, _, value = line.strip().rpartition(" ")
            if name:
                counts[name] = int(value)
    return counts


def first_run(browser, server, sample, counts):
    # The first page chooses the administrator password.
    browser.driver.get(server.url)
    browser.shot("choose-password")
    browser.choose_password(PASSWORD)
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
    check("%s entries accepted" % format(counts["hits"], ",") in browser.text(),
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


def main():
    quarvel, samples, output = (os.path.abspath(argument) for argument in sys.argv[1:4])
    counts = totals(os.path.join(samples, "access_combined.totals"))
    return run_road(output, "quarvel-first-run-", lambda work, info: Server(quarvel, work, info),
                    lambda browser, server, work: first_run(browser, server,
                                                            os.path.join(samples, "access_combined.log"), counts))


if __name__ == "__main__":
    sys.exit(main())
