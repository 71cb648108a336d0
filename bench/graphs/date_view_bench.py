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
import os
import re
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import year_site  # noqa: E402

from PIL import Image

quarvel, work = sys.argv[1], sys.argv[2]
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
requests = int(sys.argv[4]) if len(sys.argv) > 4 else 20
info = os.path.join(work, "LogAnalysisInfo") + "/"
os.makedirs(info + "Configs", exist_ok=True)
log = os.path.join(work, "access.log")

start = time.time()
year_site.write_log(log, lines)
print("log: %d lines over 366 days of 2024 written in %.1f s" % (lines, time.time() - start), flush=True)

year_site.write_profile(info, log, r'''view_info
  standard
  "Date"
    inherit
    collapsed
    "Date" "date_graph" "nofilters" true true chronologically ViewSidebar,ViewMenu,HitsCumulativeGraph,HitsBarGraph 10 20 0 collapsed 
    subview_end
  view_end
''')
year_site.add_administrator(info)

env = dict(os.environ, LOGANALYSISINFODIR=info)
start = time.time()
build = subprocess.run([quarvel, "-rfcf", "site", "-cm", "create_database"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
if build.returncode != 0:
    sys.exit("create_database failed:\n" + build.stdout.decode(errors="replace")[-3000:])
print("database: built by quarvel -cm create_database in %.1f s" % (time.time() - start), flush=True)

server = year_site.Server(quarvel, info, env, work)
get = server.get
status = 1
try:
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
                pids = [str(server.process.pid)]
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
    server.stop()
sys.exit(status)
