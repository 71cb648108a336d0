#!/usr/bin/python3
"""Makes a profile for a log the way a new user does: the built-in web
server on a free port of 127.0.0.1 over a fresh information directory, the
administrator password chosen on its first page, then the profile wizard
of the main menu ("Create New Profile") with the log as its source, its
format detected, the structure page's boxes as proposed (defaults) or every
one of them ticked (every), a name, and Save.  The profile is left in the
information directory's Configs folder under that name; the server is
stopped.  Only what a browser sends is sent: each page's own form with its
fields as drawn, the boxes the user ticks, and the button pressed.

Usage: wizard_profile.py QUARVEL INFO_DIR LOG NAME defaults|every

INFO_DIR is a new information directory (made when missing).
"""

import html.parser
import http.cookiejar
import os
import sys
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import year_site  # noqa: E402

PASSWORD = "bench password"
# The structure page's boxes (its measures, the date/time cross-reference
# with every field, individual hosts, the 404 view, sessions).
EVERY_BOX = ("ch", "cb", "cpv", "cv", "cgionly_xref_datetime", "cgionly_track_individual_hosts", "cgionly_404s",
             "tsi")


class Failure(Exception):
    pass


class Forms(html.parser.HTMLParser):
    """The forms of a page: for each its action and its fields in page
    order, as (name, type, value, checked); a select gives its selected
    option's value (else its first)."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.forms = {}
        self.form = None
        self.select = None
        self.feed(text)

    def handle_starttag(self, tag, attributes):
        a = dict(attributes)
        if tag == "form":
            self.form = self.forms.setdefault(a.get("name", ""), {"action": a.get("action", ""), "fields": []})
        elif self.form is None:
            return
        elif tag == "input":
            kind = (a.get("type") or "text").lower()
            self.form["fields"].append([a.get("name", ""), kind, a.get("value", ""), "checked" in a])
        elif tag == "select":
            self.select = [a.get("name", ""), "select", None, True]
            self.form["fields"].append(self.select)
        elif tag == "option" and self.select is not None:
            value = a.get("value", "")
            if self.select[2] is None or "selected" in a:
                self.select[2] = value

    def handle_endtag(self, tag):
        if tag == "form":
            self.form = None
        elif tag == "select":
            self.select = None


class Wizard:
    def __init__(self, quarvel, info):
        self.info = info
        if os.path.exists(os.path.join(info, "AdminPassword")) or os.path.exists(os.path.join(info, "IPC")):
            raise Failure(info + " is not a fresh information directory")
        env = {"PATH": "/usr/bin:/bin", "HOME": info, "LOGANALYSISINFODIR": info}
        self.server = year_site.Server(quarvel, info, env, os.path.join(info, ".."))
        self.url = "http://127.0.0.1:%d/" % self.server.port
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

    def stop(self):
        self.server.stop()
        # The next server of this information directory writes its own.
        for name in ("URL", "ServerPort"):
            if os.path.exists(os.path.join(self.info, "IPC", name)):
                os.remove(os.path.join(self.info, "IPC", name))

    def get(self, path=""):
        with self.opener.open(urllib.parse.urljoin(self.url, path), timeout=600) as reply:
            return reply.read().decode("utf-8", "replace")

    def submit(self, page, changes=None, button=None, form="mainform"):
        """Sends the page's form as a browser does: its fields as drawn (a
        check box only when ticked), with changes (True ticks the check box
        of that name; a text is the value of the first other field of that
        name, or a field of its own) and the button."""
        forms = Forms(page).forms
        if form not in forms:
            raise Failure("no form %r on the page:\n%s" % (form, page[:3000]))
        ticks = {name for name, value in (changes or {}).items() if value is True}
        texts = {name: value for name, value in (changes or {}).items() if value is not True}
        fields = []
        for name, kind, value, checked in forms[form]["fields"]:
            if kind in ("submit", "image", "button", "reset"):
                continue
            if kind == "checkbox":
                if checked or name in ticks:
                    fields.append((name, value or "on"))
                    ticks.discard(name)
                continue
            fields.append((name, texts.pop(name) if name in texts else value or ""))
        if ticks:
            raise Failure("no check box %s on the page:\n%s" % (", ".join(sorted(ticks)), page[:3000]))
        fields.extend(texts.items())
        if button:
            fields.append(button)
        body = urllib.parse.urlencode(fields).encode()
        action = urllib.parse.urljoin(self.url, forms[form]["action"] or "")
        with self.opener.open(action, data=body, timeout=3600) as reply:
            return reply.read().decode("utf-8", "replace")


def field_value(page, name):
    for form in Forms(page).forms.values():
        for field, _, value, _ in form["fields"]:
            if field == name:
                return value
    return None


def make_profile(quarvel, info, log, name, boxes):
    wizard = Wizard(quarvel, info)
    try:
        # The first page: the administrator password, which logs in.
        first = wizard.get()
        if field_value(first, "password1") is None:
            raise Failure("the first page does not choose the password:\n" + first[:2000])
        menu = wizard.submit(first, {"password1": PASSWORD, "password2": PASSWORD}, ("finish", "Admin Menu"))
        # The main menu's "Create New Profile": where is the log?
        menu = wizard.get("?admin")
        token = field_value(menu, "cgionly_formtoken")
        if not token:
            raise Failure("no administration menu:\n" + menu[:2000])
        # The menu's link sets the menu form's two fields and submits it.
        source = wizard.submit(menu, {"cgionly_adminmenuoption": "createconfig", "cgionly_scriptsubmit": "true"},
                               form="menuForm")
        if field_value(source, "treevar_logsource_pathname_0") is None:
            raise Failure("no log-source page:\n" + source[:3000])
        # Next with the log: its format is detected, the structure page follows.
        structure = wizard.submit(source, {"treevar_logsource_pathname_0": log}, ("cgionly_next", "Next"))
        if field_value(structure, "ip") != "structure":
            raise Failure("no structure page:\n" + structure[:3000])
        ticked = {box: True for box in EVERY_BOX} if boxes == "every" else {}
        named = wizard.submit(structure, ticked, ("cgionly_next", "Next"))
        if field_value(named, "ip") != "configname":
            raise Failure("no name page:\n" + named[:3000])
        saved = wizard.submit(named, {"cn": name}, ("save", "Save"))
        if not os.path.exists(os.path.join(info, "Configs", name)):
            raise Failure("the profile was not saved:\n" + saved[:3000])
    finally:
        wizard.stop()


def main():
    if len(sys.argv) != 6 or sys.argv[5] not in ("defaults", "every"):
        sys.exit(__doc__)
    quarvel, info, log, name, boxes = sys.argv[1:]
    try:
        os.makedirs(info, exist_ok=True)
        make_profile(quarvel, os.path.join(os.path.abspath(info), ""), os.path.abspath(log), name, boxes)
    except (Failure, OSError) as failure:
        sys.exit("wizard_profile: %s" % failure)


if __name__ == "__main__":
    main()
