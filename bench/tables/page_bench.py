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
import http.client
import os
import signal
import statistics
import subprocess
import sys
import time

quarvel, work = sys.argv[1], sys.argv[2]
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
info = os.path.join(work, "LogAnalysisInfo") + "/"
os.makedirs(info + "Configs", exist_ok=True)
log = os.path.join(work, "access.log")
months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# The log: fixed arithmetic, so every run writes the same bytes.
built = os.path.exists(info + "Databases")
start = time.time()
year_start = 1704067200  # 01/Jan/2024 00:00:00 UTC
step = 366 * 86400 / lines
if not built:
    with open(log, "w") as out:
        chunk = []
        for i in range(lines):
            t = time.gmtime(year_start + int(i * step))
            host = (i * 7919) % (50000 if i % 2 else 1000)
            page = (i * 104729) % (2000 if i % 3 else 40)
            chunk.append('10.%d.%d.%d - - [%02d/%s/%d:%02d:%02d:%02d +0000] "GET /dir%d/page%d.html HTTP/1.1" 200 %d\n'
                         % (host >> 16, (host >> 8) & 255, host & 255, t.tm_mday, months[t.tm_mon - 1], t.tm_year,
                            t.tm_hour, t.tm_min, t.tm_sec, page % 20, page, 500 + i % 9000))
            if len(chunk) == 10000:
                out.writelines(chunk)
                chunk = []
        out.writelines(chunk)
    print("log: %d lines written in %.1f s" % (lines, time.time() - start), flush=True)

with open(info + "Configs/site", "w") as out:
    out.write('log_source_url "%s"\n' % log + r'''log_file_format "Common Log Format"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "authenticated user" flat 3 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "operation" flat 5 1 "" false false false ""
  "page" flat 5 2 "" false false false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "date/time" 2 3 false ""
  field_end
count_hits true
use_progress_bar false
config_view_statistics_password ""
view_info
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
with open(info + "AdminPassword", "w") as out:
    out.write("5ebe2294ecd0e0f08eab7690d2a6ee69")
server = subprocess.Popen([quarvel, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"], env=env,
                          stdout=open(os.path.join(work, "server.log"), "w"), stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, start_new_session=True)
try:
    for _ in range(200):
        if os.path.exists(info + "IPC/ServerPort") and open(info + "IPC/ServerPort").read().strip():
            break
        time.sleep(0.05)
    port = int(open(info + "IPC/ServerPort").read().strip())
    times = []
    for n in range(runs * 2 + 1):
        begin = time.perf_counter()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        connection.request("GET", "/?rfcf+%22site%22+cm+vs+asv+1", headers={"Connection": "close"})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        elapsed = time.perf_counter() - begin
        if response.status != 200 or body.count(b"10.0.") < 10:
            sys.exit("the live hosts page failed (%d):\n%s" % (response.status, body.decode(errors="replace")[-3000:]))
        if n:
            times.append(elapsed)
    times.sort()
    print("live hosts page over HTTP, 10 rows: %d requests, median %.1f ms, 95th percentile %.1f ms, %d bytes" %
          (len(times), 1000 * statistics.median(times), 1000 * times[int(0.95 * (len(times) - 1))], len(body)),
          flush=True)
finally:
    os.killpg(server.pid, signal.SIGTERM)
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(server.pid, signal.SIGKILL)
