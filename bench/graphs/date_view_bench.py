# The date-graph view over HTTP: a Common Log Format log of LINES lines
# spread evenly over the year 2024 (about 50,000 hosts, 2,000 pages), a
# database built from it by the real `quarvel -cm create_database`, the
# built-in web server on a free port of 127.0.0.1, and the profile's date
# graph view (one bar per day, 366 days) asked for REQUESTS times, one
# connection each.  Prints the median and 95th percentile latency of the
# page; every page's GIF is fetched from the temporary images and decoded
# by PIL (564 x 250, a transparent colour).
#
#   /usr/bin/python3 bench/graphs/date_view_bench.py QUARVEL WORKDIR [LINES [REQUESTS]]
import http.client
import os
import re
import signal
import statistics
import subprocess
import sys
import time

from PIL import Image

quarvel, work = sys.argv[1], sys.argv[2]
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
requests = int(sys.argv[4]) if len(sys.argv) > 4 else 20
info = os.path.join(work, "LogAnalysisInfo") + "/"
os.makedirs(info + "Configs", exist_ok=True)
log = os.path.join(work, "access.log")
months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# The log: fixed arithmetic, so every run writes the same bytes.
start = time.time()
year_start = 1704067200  # 01/Jan/2024 00:00:00 UTC
step = 366 * 86400 / lines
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
print("log: %d lines over 366 days of 2024 written in %.1f s" % (lines, time.time() - start), flush=True)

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
  "Date"
    inherit
    collapsed
    "Date" "date_graph" "nofilters" true true chronologically ViewSidebar,ViewMenu,HitsCumulativeGraph,HitsBarGraph 10 20 0 collapsed 
    subview_end
  view_end
''')
# An administrator exists (the MD5 digest of "secret"), so the server shows
# statistics rather than its first-run page.
with open(info + "AdminPassword", "w") as out:
    out.write("5ebe2294ecd0e0f08eab7690d2a6ee69")

env = dict(os.environ, LOGANALYSISINFODIR=info)
start = time.time()
build = subprocess.run([quarvel, "-rfcf", "site", "-cm", "create_database"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
if build.returncode != 0:
    sys.exit("create_database failed:\n" + build.stdout.decode(errors="replace")[-3000:])
print("database: built by quarvel -cm create_database in %.1f s" % (time.time() - start), flush=True)

server = subprocess.Popen([quarvel, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"], env=env,
                          stdout=open(os.path.join(work, "server.log"), "w"), stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, start_new_session=True)
status = 1
try:
    for _ in range(200):
        if os.path.exists(info + "IPC/ServerPort") and open(info + "IPC/ServerPort").read().strip():
            break
        time.sleep(0.05)
    port = int(open(info + "IPC/ServerPort").read().strip())

    def get(target):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        connection.request("GET", target, headers={"Connection": "close"})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, response.getheader("content-type", ""), body

    view = "/?rfcf+%22site%22+cm+vs+asv+0"
    image = re.compile(rb"<img border=0 width=564 height=250 usemap=#linegraph-\d+\.map src=([^ >]+)>")
    area = re.compile(rb"<area shape=poly coords=")
    times, bad, areas = [], 0, set()
    for n in range(requests + 1):
        begin = time.perf_counter()
        code, kind, html = get(view)
        elapsed = time.perf_counter() - begin
        if n:  # the first request opens the database: not timed
            times.append(elapsed)
        else:
            print("first request (opens the database): %.1f ms" % (1000 * elapsed))
            if os.environ.get("BENCH_PERF"):
                # The timed requests are profiled: the server and its children.
                pids = [str(server.pid)]
                for pid in pids:
                    for task in os.listdir("/proc/%s/task" % pid):
                        with open("/proc/%s/task/%s/children" % (pid, task)) as children:
                            pids += children.read().split()
                perf = subprocess.Popen(["perf", "record", "-q", "-F", "2000", "-g", "-o",
                                         os.environ["BENCH_PERF"], "-p", ",".join(pids)])
                time.sleep(1)
        found = image.search(html)
        if code != 200 or not found:
            print("request %d: status %d, no date graph image" % (n, code))
            bad += 1
            continue
        areas.add(len(area.findall(html)))
        src = found.group(1).decode()
        code, kind, gif = get(src if src.startswith("/") else "/" + src)
        path = os.path.join(work, "graph-%d.gif" % n)
        with open(path, "wb") as out:
            out.write(gif)
        try:
            im = Image.open(path)
            im.load()
            ok = (code == 200 and kind == "image/gif" and im.format == "GIF" and im.size == (564, 250)
                  and im.info.get("transparency") is not None)
        except Exception as error:  # a GIF PIL cannot read
            print("request %d: %s" % (n, error))
            ok = False
        if not ok:
            print("request %d: invalid GIF %s (%d, %s)" % (n, src, code, kind))
            bad += 1
    if os.environ.get("BENCH_PERF"):
        perf.send_signal(signal.SIGINT)
        perf.wait()
    # For comparison: a dynamic page that opens no database (the table of
    # contents of the documentation), the cost of any request's own process.
    baseline = []
    for n in range(requests):
        begin = time.perf_counter()
        get("/?ho+docs-toc")
        baseline.append(time.perf_counter() - begin)
    print("for comparison, a page without a database (/?ho+docs-toc): median %.1f ms"
          % (1000 * statistics.median(baseline)))
    times.sort()
    print("date graph view (%s areas in its map): %d requests, median %.1f ms, 95th percentile %.1f ms, worst %.1f ms"
          % ("/".join(str(a) for a in sorted(areas)), len(times), 1000 * statistics.median(times),
             1000 * times[max(0, int(len(times) * 0.95 + 0.5) - 1)], 1000 * times[-1]))
    print("%d GIF files fetched and decoded by PIL, %d invalid" % (requests + 1 - bad, bad))
    status = 1 if bad else 0
finally:
    os.killpg(server.pid, signal.SIGTERM)
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(server.pid, signal.SIGKILL)
sys.exit(status)
