# Times the filter editor's field page of the hosts field over HTTP: a
# Common Log Format log of LINES lines over 2024 (50,000 hosts), a
# database built by the real `quarvel -cm create_database` whose hosts field
# keeps the whole host hierarchy of the IP numbers (10. > 10.0. > 10.0.B. >
# 10.0.B.C, about 50,200 items), and the built-in web server on a free port
# of 127.0.0.1.  A viewer opens the statistics page of the hosts view, the
# filter editor from it, and then, RUNS times each (one untimed request
# first), on a connection of its own:
#  - the field page of the hosts field, collapsed (the root's children);
#  - the same page with one level expanded (the first item opened);
#  - for comparison, two levels expanded (10.0. opened: 196 rows) and a
#    class C network opened (about 255 rows more);
#  - the all-fields page the field page links back to (the fixed cost of an
#    editor page);
#  - "Expand All", every item's row, at most 5 times.
# Prints the median, 95th percentile and worst time of each in
# milliseconds.  A WORKDIR that already holds the log and the database is
# used as it is.
#
#   python3 bench/fieldpage/fieldpage_bench.py QUARVEL WORKDIR [LINES [RUNS]]
import html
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

quarvel, work = sys.argv[1], sys.argv[2]
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 20
info = os.path.join(work, "LogAnalysisInfo") + "/"
os.makedirs(info + "Configs", exist_ok=True)
log = os.path.join(work, "access.log")

built = os.path.exists(info + "Databases")
start = time.time()
if not built:
    year_site.write_log(log, lines, 50000)
    print("log: %d lines written in %.1f s" % (lines, time.time() - start), flush=True)

year_site.write_profile(info, log, r'''view_info
  standard
  "Hosts"
    inherit
    collapsed
    "Hosts" "field:hostname" "inherit" true true hits ViewSidebar,ViewMenu,FieldLimits,HitsColumn 10 20 0 collapsed 
    subview_end
  view_end
''')
# The hosts as a hierarchy of their IP numbers, kept to the last level.
profile = open(info + "Configs/site").read()
profile = profile.replace('"hostname" flat 1 0 "" false', '"hostname" host 1 0 "." false')
profile = profile.replace('"hostname" 0 2 false', '"hostname" 0 9 false')
open(info + "Configs/site", "w").write(profile)

env = dict(os.environ, LOGANALYSISINFODIR=info)
if not built:
    start = time.time()
    build = subprocess.run([quarvel, "-rfcf", "site", "-cm", "create_database"], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if build.returncode != 0:
        sys.exit("create_database failed:\n" + build.stdout.decode(errors="replace")[-3000:])
    print("database: built by quarvel -cm create_database in %.1f s" % (time.time() - start), flush=True)

year_site.add_administrator(info)
# The port file of an earlier run would name a server that is gone.
if os.path.exists(info + "IPC/ServerPort"):
    os.remove(info + "IPC/ServerPort")
server = year_site.Server(quarvel, info, env, work)


def request(body=None, target="/"):
    """One GET (body None) or form POST on a connection of its own."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    headers = {"Connection": "close"}
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    connection.request("GET" if body is None else "POST", target, body=body, headers=headers)
    response = connection.getresponse()
    text = response.read().decode(errors="replace")
    connection.close()
    if response.status != 200:
        sys.exit("HTTP %d for %s:\n%s" % (response.status, target, text[-3000:]))
    return text


def hidden_fields(page):
    """The hidden fields of the page's first form, in order."""
    rest = page[page.find("<form"):]
    return [(name, html.unescape(value))
            for name, value in re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)">', rest)]


def submit(page, changes):
    """The page's form submitted with these fields changed or added."""
    fields = hidden_fields(page)
    for name, value in changes:
        for i, (known, _) in enumerate(fields):
            if known == name:
                fields[i] = (name, value)
                break
        else:
            fields.append((name, value))
    return request(urllib.parse.urlencode(fields))


def rows(page):
    """The item rows of a field page: (item number, shown text)."""
    found = []
    for number, cell in re.findall(r'name="singlefilter_(\d+)"[^\n]*?</td><td>([\s\S]*?)</td></tr>', page):
        found.append((number, html.unescape(re.sub(r"<[^>]*>|&nbsp;", "", cell)).strip()))
    return found


def expand(page, text):
    """The field page with the row shown as text opened."""
    number = dict((shown, n) for n, shown in rows(page)).get(text)
    if number is None:
        sys.exit("no row %r on the field page:\n%s" % (text, page[-3000:]))
    return [("expandfieldlimit%s.x" % number, "5"), ("expandfieldlimit%s.y" % number, "6")]


def timed(name, page, changes, check):
    times = []
    for n in range(runs + 1):
        begin = time.perf_counter()
        answer = submit(page, changes)
        elapsed = time.perf_counter() - begin
        if not check(answer):
            sys.exit("%s: unexpected page:\n%s" % (name, answer[-3000:]))
        if n:
            times.append(elapsed)
    times.sort()
    print("%-46s median %7.1f ms  p95 %7.1f ms  worst %7.1f ms  %4d rows  %7d bytes" %
          (name, 1000 * statistics.median(times), 1000 * times[int(0.95 * (len(times) - 1))], 1000 * times[-1],
           len(rows(answer)), len(answer)), flush=True)
    return answer


try:
    statistics_page = request(target="/?rfcf+%22site%22+cm+vs+asv+0")
    all_fields = submit(statistics_page, [("cgionly_editFilters", "true"), ("cgionly_scriptsubmit", "true")])
    if "<title>Edit Filters</title>" not in all_fields:
        sys.exit("the filter editor did not open:\n" + all_fields[-3000:])
    field = [("cgionly_editFilters", "true"), ("cgionly_editFilters_dbfieldnum", "0"), ("cgionly_scriptsubmit", "true")]
    def is_field_page(page):
        return "Edit filters for the hostname field" in page

    collapsed = timed("field page, collapsed", all_fields, field, is_field_page)
    # The field page warns before "Expand All" with the field's item count.
    count = re.search(r"will be (\d+) rows long", collapsed)
    print("hosts field: %s items" % (count.group(1) if count else "(no warning:) at most 500"), flush=True)
    level1 = timed("field page, one level expanded (10.)", collapsed, expand(collapsed, "10."), is_field_page)
    level2 = timed("field page, two levels expanded (10.0.)", level1, expand(level1, "10.0."), is_field_page)
    timed("field page, a class C opened (10.0.77.)", level2, expand(level2, "10.0.77."), is_field_page)
    timed("all-fields page", all_fields, [], lambda page: "<title>Edit Filters</title>" in page)
    # Every row at once: what the page warns about before the button.
    runs = min(runs, 5)
    timed("field page, Expand All (%d runs)" % runs, collapsed, [("expandalllimits", "Expand All")],
          is_field_page)
finally:
    server.stop()
