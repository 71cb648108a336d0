# Every default view of a profile over HTTP: the Apache combined log of
# bench/build's generator (LINES lines), the bundled sample profile over it
# with the default views a new profile of its fields is given (printed by
# pages_default_views), a database built by `quarvel -cm create_database`,
# the built-in web server on a free port of 127.0.0.1, and each view asked
# for REQUESTS times (after one untimed request), one connection each.
# Prints per view the median and 95th percentile latency, the mean CPU time
# of a request (the server's processes, its request children included,
# counted in clock ticks), the page size and the peak memory of the
# request's process (the largest VmHWM of the server's processes seen while
# it was answered); every answer must be a complete statistics page.
# Targets: the overview, top pages and date graph views at most 100 ms
# median.
#
# With PAGES_PROFILE=every (or defaults) the profile is the one the
# product's profile wizard makes for the log, every box of its structure
# page ticked (or as proposed), with the views it gives
# (bench/build/wizard_profile.py); its target: every view at most 100 ms
# median.
#
# PAGES_FILTER=week asks for every view filtered to the log's first seven
# days (the page filter "daterange:FIRST-SEVENTH", as the calendar's week
# link gives it); PAGES_VIEWS=REGEX times only the views whose names match.
#
#   /usr/bin/python3 bench/pages/views_bench.py QUARVEL TOOL LOGGEN WORKDIR [LINES [REQUESTS]]
import calendar
import os
import re
import statistics
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..", "..")
sys.path.insert(0, os.path.join(root, "bench", "common"))
import year_site  # noqa: E402

quarvel, tool, loggen, work = sys.argv[1:5]
lines = int(sys.argv[5]) if len(sys.argv) > 5 else 1000000
requests = int(sys.argv[6]) if len(sys.argv) > 6 else 20
info = os.path.join(work, "LogAnalysisInfo") + "/"
os.makedirs(info + "Configs", exist_ok=True)
log = os.path.join(work, "access.log")
env = dict(os.environ, LOGANALYSISINFODIR=info)


def run(words, what):
    done = subprocess.run(words, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit(what + " failed:\n" + done.stdout.decode(errors="replace")[-3000:])
    return done.stdout.decode(errors="replace")


start = time.time()
run([loggen, str(lines), log], "loggen")
print("log: %d Apache combined lines written in %.1f s" % (lines, time.time() - start), flush=True)

wizard = os.environ.get("PAGES_PROFILE", "")
if wizard:
    # The wizard's own profile for the log, with its views.
    if wizard not in ("every", "defaults"):
        sys.exit("PAGES_PROFILE is every or defaults")
    run([sys.executable, os.path.join(root, "bench", "build", "wizard_profile.py"), quarvel, info, log, "site",
         wizard], "the wizard")
    with open(info + "Configs/site", "a") as out:
        out.write('\nuse_progress_bar false\nconfig_view_statistics_password ""\n')
else:
    with open(os.path.join(root, "data", "samples", "sample_combined.cfg")) as sample:
        profile = sample.read().replace("@SAMPLES@/access_combined.log", log).replace("@INFO@", info)
    profile += '\nuse_progress_bar false\nconfig_view_statistics_password ""\n'
    with open(info + "Configs/site", "w") as out:
        out.write(profile)
    year_site.add_administrator(info)

start = time.time()
run([quarvel, "-rfcf", "site", "-cm", "create_database"], "create_database")
print("database: built by quarvel -cm create_database in %.1f s" % (time.time() - start), flush=True)

if wizard:
    with open(info + "Configs/site") as text:
        lines_of = text.read().splitlines()
    at = lines_of.index("view_info")
    section = []
    for line in lines_of[at + 1:]:
        if line and not line.startswith(" "):
            break
        section.append(line)
    views_text = "\n".join(section)
else:
    # The default views, as the setup wizard gives them to a new profile.
    views_text = run([tool, "-rfcf", "site", "-cm", "export_view_table"], "pages_default_views")
    views_text = views_text[views_text.index("view_info\n"):]
    views_text = views_text[:views_text.index("  view_end") + len("  view_end")] + "\n"
    with open(info + "Configs/site", "a") as out:
        out.write(views_text)

# name, then the subview lines (type and elements) of each view.
views = []
for line in views_text.splitlines():
    named = re.match(r'^  "([^"]*)"$', line)
    if named:
        views.append({"name": named.group(1), "subviews": []})
        continue
    sub = re.match(r'^    "([^"]*)" "([^"]*)" "[^"]*" \S+ \S+ \S+ (\S*)', line)
    if sub and views:
        views[-1]["subviews"].append((sub.group(2), sub.group(3)))


def kind(view):
    """Which target, if any, the view is held to."""
    subs = view["subviews"]
    if len(subs) != 1:
        return ""
    type_, elements = subs[0]
    if type_ == "overview":
        return "overview"
    if type_ == "date_graph":
        return "date graph"
    if type_ == "field:page" and "OnlyBottomLevelItems" in elements.split(","):
        return "top pages"
    return ""


# The page filter of every request, as its link carries it.
filter_words = ""
if os.environ.get("PAGES_FILTER", "") == "week":
    with open(log) as first_line:
        day = re.search(r"\[(\d\d)/(\w{3})/(\d{4}):", first_line.readline())
    months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
    first = calendar.timegm((int(day.group(3)), months.index(day.group(2)) + 1, int(day.group(1)), 12, 0, 0))
    last = time.gmtime(first + 6 * 86400)
    week = "daterange:%s/%s/%s-%02d/%s/%04d" % (day.group(1), day.group(2), day.group(3), last.tm_mday,
                                                 months[last.tm_mon - 1], last.tm_year)
    print("filter: " + week, flush=True)
    filter_words = "+f+%22" + week.replace("/", "%2F") + "%22"
elif os.environ.get("PAGES_FILTER", ""):
    sys.exit("PAGES_FILTER is week")
only = re.compile(os.environ.get("PAGES_VIEWS", ""))
views = [dict(view, number=number) for number, view in enumerate(views) if only.search(view["name"])]

server = year_site.Server(quarvel, info, env, work)
failed = []
results = []
baseline = []


class PeakMemory(threading.Thread):
    """The largest VmHWM (kB) of the server's processes (its session),
    looked at every few milliseconds until stopped."""

    def __init__(self, session):
        super().__init__(daemon=True)
        self.session = session
        self.peak = 0
        self.done = threading.Event()

    def look(self):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % pid) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                if int(fields[3]) != self.session:  # the session id
                    continue
                with open("/proc/%s/status" % pid) as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            self.peak = max(self.peak, int(line.split()[1]))
            except (OSError, ValueError, IndexError):
                pass

    def run(self):
        while not self.done.is_set():
            self.look()
            self.done.wait(0.003)
        self.look()


try:
    # The fixed cost of a request: a page that opens no database.
    for i in range(requests + 1):
        began = time.perf_counter()
        status, kind_of, body = server.get("/?ho+docs-toc")
        if i:
            baseline.append((time.perf_counter() - began) * 1000)
    for view in views:
        number = view["number"]
        target = "/?rfcf+%%22site%%22+cm+vs+asv+%d" % number + filter_words
        times = []
        size = 0
        peak = 0
        cpu = 0.0
        for i in range(requests + 1):
            if i == 1:
                # The CPU of the timed requests: the server's processes,
                # their ended request children included.
                time.sleep(0.1)
                cpu = -server.used()[0]
            # The peak memory on the untimed request only: looking costs time.
            watch = PeakMemory(os.getsid(server.process.pid)) if i == 0 else None
            if watch:
                watch.start()
            began = time.perf_counter()
            status, kind_of, body = server.get(target)
            took = (time.perf_counter() - began) * 1000
            if watch:
                watch.done.set()
                watch.join()
                peak = watch.peak
            if status != 200 or not body.startswith(b"<!DOCTYPE") or not body.rstrip().endswith(b"</html>"):
                failed.append("%s: status %d, %d bytes: %s" % (view["name"], status, len(body), body[-300:]))
                break
            if i:
                times.append(took)
            size = len(body)
        if len(times) == requests:
            time.sleep(0.1)
            cpu += server.used()[0]
            times.sort()
            p95 = times[max(0, int(round(0.95 * requests)) - 1)]
            results.append((number, view["name"], "every view" if wizard else kind(view), statistics.median(times),
                            p95, size, len(view["subviews"]), peak, cpu / requests))
finally:
    server.stop()

print("machine: %d cores, load average %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]))
print("%d default views, each %d times over HTTP (one connection per request)" % (len(views), requests))
print("page without a database (?ho+docs-toc): %.1f ms median" % statistics.median(baseline))
print("%4s  %-36s %9s %9s %9s %9s %8s %8s  %s" % ("view", "name", "subviews", "median", "95th", "CPU", "bytes",
                                                  "peak MB", "target"))
missed = []
for number, name, target, median, p95, size, subviews, peak, cpu in results:
    verdict = ""
    if target:
        verdict = "%s: %s (at most 100 ms median)" % (target, "met" if median <= 100 else "MISSED")
        if median > 100:
            missed.append(name)
    print("%4d  %-36s %9d %7.1f ms %6.1f ms %6.1f ms %8d %8.1f  %s" % (number, name[:36], subviews, median, p95, cpu,
                                                                   size, peak / 1024, verdict))
for failure in failed:
    print("FAILED:", failure)
found = {r[2] for r in results if r[2]}
for wanted in () if only.pattern else ("every view",) if wizard else ("overview", "top pages", "date graph"):
    if wanted not in found:
        print("FAILED: no %s view among the default views" % wanted)
        failed.append(wanted)
sys.exit(1 if failed else 0)
