# The hosts table of a real database, as a fresh `quarvel` process computes
# it: a Common Log Format log of LINES lines over the year 2024 (about
# 25,500 hosts, 2,000 pages), a database built by the real
# `quarvel -cm create_database`, then, RUNS times each,
#  - the comma-separated export of the whole hosts view
#    (`quarvel -rfcf site -cm export_view_table -asv 1`),
#  - the statistics page of the hosts view, its first 10 rows
#    (`quarvel -rfcf site -cm vs -asv 1`),
#  - for comparison, the overview page (`-cm vs -asv 0`);
# then the live hosts page over HTTP from the built-in web server on a free
# port of 127.0.0.1 (`/?rfcf+"site"+cm+vs+asv+1`), RUNS times after one
# untimed request: median and 95th percentile.
# Prints the median and worst wall time of each; the first run of each is
# not counted (it brings the database files into the page cache).  A
# WORKDIR that already holds the log and the database is used as it is.
#
#   python3 bench/tables/page_bench.py QUARVEL WORKDIR [LINES [RUNS]]
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import year_site  # noqa: E402

quarvel, work = sys.argv[1], sys.argv[2]
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
info = os.path.join(work, "LogAnalysisInfo") + "/"
os.makedirs(info + "Configs", exist_ok=True)
log = os.path.join(work, "access.log")

# A WORKDIR that already holds the database keeps its log.
built = os.path.exists(info + "Databases")
start = time.time()
if not built:
    year_site.write_log(log, lines)
    print("log: %d lines written in %.1f s" % (lines, time.time() - start), flush=True)

year_site.write_profile(info, log, r'''view_info
  standard
  "Overview"
    inherit
    collapsed
    "Overview" "overview" "nofilters" true true hits ViewSidebar,ViewMenu 10 20 0 collapsed 
    subview_end
  "Hosts"
    inherit
    collapsed
    "Hosts" "field:hostname" "nofilters" true true hits ViewSidebar,ViewMenu,HitsColumn,HitsPercentColumn,BytesColumn,HitsBarColumn 10 20 0 collapsed 
    subview_end
  view_end
''')

env = dict(os.environ, LOGANALYSISINFODIR=info)
start = time.time()
build = None if built else subprocess.run([quarvel, "-rfcf", "site", "-cm", "create_database"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
if build and build.returncode != 0:
    sys.exit("create_database failed:\n" + build.stdout.decode(errors="replace")[-3000:])
if build:
    print("database: built by quarvel -cm create_database in %.1f s" % (time.time() - start), flush=True)


def timed(name, words, check):
    times, size = [], 0
    for n in range(runs + 1):
        begin = time.perf_counter()
        run = subprocess.run([quarvel, "-rfcf", "site"] + words, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        elapsed = time.perf_counter() - begin
        if run.returncode != 0 or not check(run.stdout):
            sys.exit("%s failed (%d):\n%s" % (name, run.returncode, run.stdout.decode(errors="replace")[-3000:]))
        size = len(run.stdout)
        if n:
            times.append(elapsed)
    print("%s: %d runs, median %.1f ms, worst %.1f ms, %d bytes" %
          (name, runs, 1000 * statistics.median(times), 1000 * max(times), size), flush=True)


timed("export of the hosts view (quarvel -cm export_view_table -asv 1)", ["-cm", "export_view_table", "-asv", "1"],
      lambda out: out.count(b"\n") > 20000)
# The command line computes a statistics page without printing it: only its
# exit status is checked.
timed("hosts page, 10 rows (quarvel -cm vs -asv 1)", ["-cm", "vs", "-asv", "1"], lambda out: True)
timed("overview page (quarvel -cm vs -asv 0)", ["-cm", "vs", "-asv", "0"], lambda out: True)


# The live page over HTTP.  An administrator exists (the MD5 digest of
# "secret"), so the server shows statistics rather than its first-run page.
year_site.add_administrator(info)
server = year_site.Server(quarvel, info, env, work)
try:
    times = []
    for n in range(runs * 2 + 1):
        begin = time.perf_counter()
        code, kind, body = server.get("/?rfcf+%22site%22+cm+vs+asv+1")
        elapsed = time.perf_counter() - begin
        if code != 200 or body.count(b"10.0.") < 10:
            sys.exit("the live hosts page failed (%d):\n%s" % (code, body.decode(errors="replace")[-3000:]))
        if n:
            times.append(elapsed)
    times.sort()
    print("live hosts page over HTTP, 10 rows: %d requests, median %.1f ms, 95th percentile %.1f ms, %d bytes" %
          (len(times), 1000 * statistics.median(times), 1000 * times[int(0.95 * (len(times) - 1))], len(body)),
          flush=True)
finally:
    server.stop()
