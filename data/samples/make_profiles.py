#!/usr/bin/env python3
"""Writes the sample profiles sample_*.cfg beside this script as the
profile wizard writes them: it starts the given quarvel as a web server on
127.0.0.1 with a fresh information directory, logs in as the administrator
and, for each sample log, takes the wizard's road in the browser's place
("Create New Profile", the log's path, the format it detects, the level of
detail, the name, Save), then stores the saved profile with the sample
folder written @SAMPLES@ and the information directory @INFO@.

    data/samples/make_profiles.py QUARVEL            # write the profiles
    data/samples/make_profiles.py --check QUARVEL    # compare, change nothing

On the level-of-detail page every measure the page offers is ticked (hits,
page views, bandwidth, visitors), and so are "cross-reference date/time
with every field" and "track individual hosts"; every other choice is the
wizard's own.  Where the wizard detects more than one format, or none, the
format named below is chosen on its format page.  --check exits 1 when a
profile differs from what the wizard writes now (run without it to bring
them in line).
"""
import hashlib
import html.parser
import http.client
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))

# (profile, log, format chosen when the wizard does not detect exactly one,
#  the profile's name in the wizard, what the sample is)
SAMPLES = [
    ("sample_combined.cfg", "access_combined.log", "Apache/NCSA Combined Log Format", "sample",
     "the Apache combined sample log, a small web site over five weeks"),
    ("sample_common.cfg", "access_common.log", "Apache/NCSA Common Log Format", "sample_common",
     "the Apache Common Log Format sample log"),
    ("sample_apache_error.cfg", "apache_error.log", "Apache 2.4 Error Log Format", "sample_apache_error",
     "the Apache error log sample"),
    ("sample_iis_w3c.cfg", "iis_w3c.log", "IIS Extended (W3C) Web Server Log Format", "sample_iis_w3c",
     "the IIS W3C extended sample log (a second header block part-way)"),
    ("sample_squid.cfg", "squid_access.log", "Squid Native Log Format", "sample_squid",
     "the Squid native access sample log"),
    ("sample_webapp_csv.cfg", "webapp_requests.csv", "Generic CSV Log Format (Generic)", "sample_webapp_csv",
     "the CSV request export sample, whose header line names its columns"),
    ("sample_syslog.cfg", "syslog", "Unix Syslog", "sample_syslog",
     "the plain Unix syslog sample of a Linux server"),
    ("sample_gnatbox_syslog.cfg", "gnatbox_syslog.log", "GNAT Box Firewall Log Format", "sample_gnatbox_syslog",
     "the GNAT Box firewall sample log (syslog lines)"),
    ("sample_postfix.cfg", "postfix_maillog", "Postfix Log Format", "sample_postfix",
     "the Postfix mail sample log (syslog lines)"),
]

# The lines that open each profile.
HEADER = ("The profile that the profile wizard writes for %s (%s), made by make_profiles.py beside it, "
          "which takes the wizard's road for the log.  @SAMPLES@ stands for this folder: scripts/demo and "
          "the tests put the folder of the log in its place when they install the profile into "
          "LogAnalysisInfo/Configs.")


def header(what, log):
    return textwrap.fill(HEADER % (what, log), 76, initial_indent="# ", subsequent_indent="# ") + "\n\n"


# The boxes of the level-of-detail page that are ticked when it offers them.
TICKED = ["ch", "cpv", "cb", "cv", "cgionly_xref_datetime", "cgionly_track_individual_hosts"]


class Failure(Exception):
    pass


class Form(html.parser.HTMLParser):
    """The fields a browser sends from the page's form "mainform" (no
    button): hidden and text fields, ticked boxes, the selected option of a
    select (else its first); with the names of every box and option seen."""

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.fields, self.boxes, self.options = [], {}, {}
        self._inside = self._select = None
        self._first = self._picked = None
        self.feed(page)

    def handle_starttag(self, tag, attributes):
        a = dict((name, value if value is not None else "") for name, value in attributes)
        if tag == "form":
            self._inside = a.get("name") == "mainform"
        if not self._inside:
            return
        if tag == "input":
            kind = a.get("type", "text").lower()
            if kind in ("submit", "image", "button", "reset"):
                return
            if kind == "checkbox":
                self.boxes[a.get("name")] = a.get("value", "on")
            if kind in ("checkbox", "radio") and "checked" not in a:
                return
            self.fields.append([a.get("name", ""), a.get("value", "")])
        elif tag == "select":
            self._select, self._first, self._picked = a.get("name", ""), None, None
            self.options[self._select] = []
        elif tag == "option" and self._select is not None:
            value = a.get("value")
            self.options[self._select].append(value)
            if self._first is None:
                self._first = value
            if "selected" in a:
                self._picked = value

    def handle_endtag(self, tag):
        if tag == "form":
            self._inside = False
        elif tag == "select" and self._select is not None:
            chosen = self._picked if self._picked is not None else self._first
            if chosen is not None:
                self.fields.append([self._select, chosen])
            self._select = None

    def value(self, name):
        return next((value for field, value in self.fields if field == name), None)

    def set(self, name, value):
        for field in self.fields:
            if field[0] == name:
                field[1] = value
                return
        self.fields.append([name, value])

    def tick(self, name):
        """Ticks the box as the browser does: its value joins the fields
        (beside the hidden field of the same name that stands for the box
        unticked)."""
        if [name, self.boxes[name]] not in self.fields:
            self.fields.append([name, self.boxes[name]])

    def body(self, *buttons):
        return urllib.parse.urlencode([tuple(field) for field in self.fields] + list(buttons))


class Server:
    """The real web server on a free port of 127.0.0.1 with a fresh
    information directory, in a process group of its own, and a browser's
    cookie jar for the requests to it."""

    def __init__(self, quarvel, info, password):
        self.info = info
        with open(os.path.join(info, "AdminPassword"), "w") as out:
            out.write(hashlib.md5(password.encode()).hexdigest())
        env = {"PATH": "/usr/bin:/bin", "HOME": info, "LOGANALYSISINFODIR": info,
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}
        self.output = open(os.path.join(info, "..", "server-output.txt"), "w")
        self.process = subprocess.Popen([quarvel, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.cookies = {}
        port_file = os.path.join(info, "IPC", "ServerHostname")
        deadline = time.monotonic() + 120
        while not (os.path.exists(port_file) and os.path.getsize(port_file) > 0):
            if self.process.poll() is not None:
                raise Failure("the server ended at start; see " + self.output.name)
            if time.monotonic() > deadline:
                raise Failure("the server did not start")
            time.sleep(0.1)
        with open(os.path.join(info, "IPC", "ServerPort")) as text:
            self.port = int(text.read().strip())

    def request(self, target, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
        headers = {"Host": "127.0.0.1"}
        if self.cookies:
            headers["Cookie"] = "; ".join("%s=%s" % item for item in self.cookies.items())
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request("GET" if body is None else "POST", target, body, headers)
        response = connection.getresponse()
        page = response.read().decode("utf-8", "replace")
        for name, value in response.getheaders():
            if name.lower() == "set-cookie":
                cookie, _, _ = value.partition(";")
                key, _, text = cookie.partition("=")
                if text:
                    self.cookies[key.strip()] = text
                else:
                    self.cookies.pop(key.strip(), None)
        connection.close()
        return page

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=10)
        except ProcessLookupError:
            pass
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.output.close()


def hidden(page, name):
    """The value of the page's first field of that name (None without)."""
    marker = 'name="%s" value="' % name
    at = page.find(marker)
    return page[at + len(marker):page.find('"', at + len(marker))] if at >= 0 else None


def token_of(page):
    return hidden(page, "cgionly_formtoken") or ""


def log_in(server, password):
    token = token_of(server.request("/?i+authenticate+ip+start"))
    page = server.request("/", urllib.parse.urlencode([
        ("i", "authenticate"), ("ip", "authenticate"), ("rfcf", ""), ("cgionly_scriptsubmit", ""),
        ("cgionly_formtoken", token), ("cgionly_savepasswordcookie", "false"),
        ("cgionly_authentication_username", "primary_owner"), ("cgionly_authentication_password", password),
        ("finish", "Log In")]))
    if 'name="cgionly_authentication_password"' in page:
        raise Failure("the administrator's login was refused")
    return token_of(server.request("/?admin"))


def text_of(page, length=1500):
    """The page's words, for a message."""
    class Words(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.words = []

        def handle_data(self, data):
            self.words.extend(data.split())
    words = Words()
    words.feed(page)
    return " ".join(words.words)[:length]


def wizard_profile(server, token, log, format_label, name):
    """The wizard's road for one log; the text of the profile it saved."""
    page = server.request("/", urllib.parse.urlencode([
        ("cgionly_adminmenuoption", "createconfig"), ("cgionly_scriptsubmit", "true"), ("cgionly_formtoken", token)]))
    form = Form(page)
    if form.value("treevar_logsource_pathname_0") is None:
        raise Failure("no log-source page: " + text_of(page))
    form.set("treevar_logsource_pathname_0", log)
    page = server.request("/", form.body(("cgionly_next", "Next")))
    notes = []
    if hidden(page, "ip") == "lff":
        form = Form(page)
        offered = form.options.get("lff", [])
        if format_label not in offered:
            notes.append("the format page does not offer \"%s\"; it is chosen all the same" % format_label)
        form.set("lff", format_label)
        page = server.request("/", form.body(("cgionly_next", "Next")))
    if hidden(page, "ip") != "structure":
        raise Failure("no level-of-detail page: " + text_of(page))
    form = Form(page)
    for box in TICKED:
        if box in form.boxes:
            form.tick(box)
    page = server.request("/", form.body(("cgionly_next", "Next")))
    if hidden(page, "ip") != "configname":
        raise Failure("no name page: " + text_of(page))
    form = Form(page)
    form.set("cn", name)
    page = server.request("/", form.body(("save", "Save")))
    saved = os.path.join(server.info, "Configs", name)
    if not os.path.exists(saved):
        raise Failure("the profile was not saved: " + text_of(page))
    with open(saved) as text:
        return text.read(), notes


def main(arguments):
    check = arguments[:1] == ["--check"]
    if check:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    quarvel = os.path.abspath(arguments[0])
    work = tempfile.mkdtemp(prefix="quarvel-profiles-")
    info = os.path.join(work, "LogAnalysisInfo") + "/"
    os.makedirs(info)
    server = None
    differ = 0
    try:
        password = secrets.token_hex(16)
        server = Server(quarvel, info, password)
        token = log_in(server, password)
        for profile, log, format_label, name, what in SAMPLES:
            text, notes = wizard_profile(server, token, os.path.join(HERE, log), format_label, name)
            for note in notes:
                print("%s: %s" % (profile, note), file=sys.stderr)
            text = header(what, log) + text.replace(HERE + "/", "@SAMPLES@/").replace(info, "@INFO@")
            path = os.path.join(HERE, profile)
            if check:
                old = open(path).read() if os.path.exists(path) else None
                if old != text:
                    print("%s is not what the wizard writes now" % profile, file=sys.stderr)
                    differ += 1
            else:
                with open(path, "w") as out:
                    out.write(text)
        return 1 if differ else 0
    except Failure as failure:
        print("make_profiles.py:", failure, file=sys.stderr)
        return 1
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
