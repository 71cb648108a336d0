# Times the administrator's pages over HTTP against the built-in web server
# with PROFILES profiles in Configs/ (copies of the bundled combined-format
# sample, the first one built): the main menu, the list of profiles that its
# open button shows, the configuration page of the
# built profile and every category page of its options, each asked RUNS
# times by a browser logged in with a session cookie (the category pages
# posted as their tabs post them: the whole form of the page before, which
# saves it).
# Prints the median and 95th percentile of each page in milliseconds.
#
#   python3 bench/admin/admin_bench.py QUARVEL WORK [PROFILES [RUNS]]
import html.parser
import http.client
import os
import re
import statistics
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import year_site  # noqa: E402

CATEGORIES = ["logsource", "logfield", "loginfo", "filter", "database_fields", "xrefs", "structure", "database",
              "statsviews", "statsshow", "statssizes", "statscolors", "statsfonts", "statsmisc", "header", "security",
              "output", "network"]


class FormReader(html.parser.HTMLParser):
    """The fields a browser submits from the form named optionsForm."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.fields, self.inside, self.select, self.option, self.options = [], False, None, None, []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.inside = a.get("name") == "optionsForm"
        if not self.inside:
            return
        if tag == "input":
            kind = (a.get("type") or "text").lower()
            if kind in ("submit", "image") or (kind == "checkbox" and "checked" not in a):
                return
            # A ticked box without a value is sent as "on", as a browser sends it.
            value = a.get("value")
            if value is None:
                value = "on" if kind == "checkbox" else ""
            self.fields.append((a.get("name") or "", value))
        elif tag == "select":
            self.finish_option()
            self.select, self.options = a.get("name") or "", []
        elif tag == "option" and self.select is not None:
            self.finish_option()
            self.option = [a.get("value"), "", "selected" in a]

    def finish_option(self):
        if self.option is not None:
            value, text, selected = self.option
            self.options.append((value if value is not None else text.strip(), selected))
            self.option = None

    def handle_data(self, data):
        if self.option is not None:
            self.option[1] += data

    def handle_endtag(self, tag):
        if tag == "select" and self.select is not None:
            self.finish_option()
            chosen = [value for value, selected in self.options if selected]
            if self.options:
                self.fields.append((self.select, (chosen or [self.options[0][0]])[-1]))
            self.select = None
        elif tag == "form":
            self.inside = False


def form_of(body):
    reader = FormReader()
    reader.feed(body)
    return reader.fields


def tab_click(fields, category):
    kept = [(n, v) for n, v in fields if n not in ("cgionly_newcategory", "cgionly_scriptsubmit")]
    return urllib.parse.urlencode(kept + [("cgionly_newcategory", category), ("cgionly_scriptsubmit", "true")])


class Browser:
    def __init__(self, port):
        self.port, self.cookies = port, {}

    def ask(self, target, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        headers = {"Connection": "close", "Host": "127.0.0.1"}
        if self.cookies:
            headers["Cookie"] = "; ".join("%s=%s" % item for item in self.cookies.items())
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        start = time.perf_counter()
        connection.request("POST" if body is not None else "GET", target, body=body, headers=headers)
        response = connection.getresponse()
        text = response.read().decode("utf-8", "replace")
        elapsed = time.perf_counter() - start
        for name, value in response.getheaders():
            if name.lower() == "set-cookie":
                cookie, _, rest = value.partition(";")
                key, _, content = cookie.partition("=")
                if content:
                    self.cookies[key.strip()] = content
                else:
                    self.cookies.pop(key.strip(), None)
        connection.close()
        return text, elapsed


def token_of(body):
    found = re.search(r'name="cgionly_formtoken" value="([0-9a-f]{32})"', body)
    return found.group(1) if found else ""


def install(quarvel, work, profiles):
    info = os.path.join(work, "LogAnalysisInfo") + "/"
    os.makedirs(info + "Configs", exist_ok=True)
    year_site.add_administrator(info)
    samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "samples")
    samples = os.path.abspath(samples)
    template = open(os.path.join(samples, "sample_combined.cfg")).read()
    for i in range(profiles):
        name = "sample" if i == 0 else "sample%03d" % i
        text = template.replace("@SAMPLES@", samples).replace("@INFO@", info)
        text = text.replace("Databases/sample/", "Databases/%s/" % name)
        with open(info + "Configs/" + name, "w") as out:
            out.write(text)
    env = dict(os.environ, LOGANALYSISINFODIR=info)
    subprocess.run([quarvel, "-rfcf", "sample", "-cm", "create_database"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return info, env


def main():
    quarvel, work = sys.argv[1], sys.argv[2]
    profiles = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    info, env = install(quarvel, work, profiles)
    server = year_site.Server(quarvel, info, env, work)
    try:
        browser = Browser(server.port)
        login, _ = browser.ask("/?i+authenticate+ip+start")
        body = ("i=authenticate&ip=authenticate&rfcf=&cgionly_scriptsubmit=&cgionly_formtoken=%s"
                "&cgionly_savepasswordcookie=false&cgionly_authentication_username=primary_owner"
                "&cgionly_authentication_password=secret&finish=Log+In") % token_of(login)
        browser.ask("/", body)
        menu, _ = browser.ask("/?admin")
        token = token_of(menu)
        if not token:
            sys.exit("not logged in as the administrator:\n" + menu[:2000])
        times = {}

        def timed(name, target, body=None, check=None):
            text, elapsed = browser.ask(target, body)
            if check and check not in text:
                sys.exit("%s: unexpected page:\n%s" % (name, text[:3000]))
            times.setdefault(name, []).append(elapsed * 1000)
            return text

        config = ("rfcf=sample&i=configpage&ip=configpage&cgionly_scriptsubmit=true"
                  "&cgionly_configmenuoption=editoptions&cgionly_formtoken=" + token)
        for run in range(runs + 1):
            # The smallest page a request child draws: the fixed cost of a request.
            timed("login page (baseline)", "/?i+authenticate+ip+start")
            timed("main menu", "/?admin", check="cgionly_adminmenuoption")
            listed = timed("profile list (open)", "/", "cgionly_adminmenuoption=openconfig&cgionly_formtoken=" + token,
                           check='name="configsform"')
            if listed.count("<option>sample") < profiles:
                sys.exit("the profile list lacks profiles:\n" + listed[:3000])
            timed("configuration page", "/", "cgionly_openconfig=Open&rfcf=sample&cgionly_formtoken=" + token,
                  check="cgionly_configmenuoption")
            page = browser.ask("/", config)[0]
            for category in CATEGORIES:
                page = timed("options: " + category, "/", tab_click(form_of(page), category),
                             check='name="ac" value="%s"' % category)
            if run == 0:
                times = {}  # the first round makes the pictures and warms the caches
        print("%d profiles in Configs/, %d runs each (after one untimed round), milliseconds:" % (profiles, runs))
        print("%-28s %8s %8s %8s" % ("page", "median", "p95", "max"))
        for name, values in times.items():
            values.sort()
            p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
            print("%-28s %8.1f %8.1f %8.1f" % (name, statistics.median(values), p95, values[-1]))
    finally:
        server.stop()


if __name__ == "__main__":
    main()
