# Two or more executables in turn on one kept work directory of
# views_bench.py (BENCH_KEEP=1, its profile "site"): per round and
# executable, the first session page after a start of the server with no
# session analysis file (cold, STARTS starts) and with its file (warm), then
# the single-page summary REQUESTS times after one untimed request.  Prints
# each executable's figures per round and over all rounds: the median wall
# ms, the mean CPU ms and minor page faults of the server's processes (request child included).
#
#   BENCH_KEEP=1 PAGES_PROFILE=every PAGES_VIEWS='^Single' bench/pages/run
#   /usr/bin/python3 bench/pages/kept_compare.py WORKDIR ROUNDS REQUESTS STARTS QUARVEL_A [QUARVEL_B ...]
import os
import re
import shutil
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "common"))
import year_site  # noqa: E402

work, rounds, requests, starts = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
executables = sys.argv[5:]
info = os.path.join(work, "LogAnalysisInfo") + "/"
env = dict(os.environ, LOGANALYSISINFODIR=info)
cache = info + "Databases/site/SessionsCache"

# The view numbers of the first session view and the summary.
with open(info + "Configs/site") as text:
    lines = text.read().splitlines()
names = []
for line in lines[lines.index("view_info") + 1:]:
    if line and not line.startswith(" "):
        break
    named = re.match(r'^  "([^"]*)"$', line)
    if named:
        names.append(named.group(1))
session_view = names.index("Sessions overview")
summary_view = names.index("Single-page summary")


def page(view):
    return "/?rfcf+%%22site%%22+cm+vs+asv+%d" % view


def start(quarvel):
    try:
        os.remove(info + "IPC/ServerPort")
    except FileNotFoundError:
        pass
    return year_site.Server(quarvel, info, env, work)


def timed(server, target, into):
    """The wall ms of one request; its CPU ms and faults appended to into."""
    time.sleep(0.1)
    cpu, faults = server.used()
    began = time.perf_counter()
    status, _, body = server.get(target)
    took = (time.perf_counter() - began) * 1000
    if status != 200 or not body.rstrip().endswith(b"</html>"):
        sys.exit("%s: status %d, %d bytes" % (target, status, len(body)))
    time.sleep(0.1)
    cpu_after, faults_after = server.used()
    into.append((took, cpu_after - cpu, faults_after - faults))
    return took


figures = {exe: {"cold": [], "warm": [], "summary": []} for exe in executables}


def medians(samples):
    """The median wall ms; the mean CPU ms and faults (the CPU is counted
    in clock ticks)."""
    return (statistics.median(sample[0] for sample in samples), statistics.mean(sample[1] for sample in samples),
            statistics.mean(sample[2] for sample in samples))


for round_ in range(rounds):
    order = executables if round_ % 2 == 0 else list(reversed(executables))
    for current in order:
        mine = figures[current]
        done = {"cold": [], "warm": [], "summary": []}
        for _ in range(starts):
            shutil.rmtree(cache, ignore_errors=True)
            for which in ("cold", "warm"):
                server = start(current)
                try:
                    timed(server, page(session_view), done[which])
                finally:
                    server.stop()
        server = start(current)
        try:
            timed(server, page(summary_view), [])
            for _ in range(requests):
                timed(server, page(summary_view), done["summary"])
        finally:
            server.stop()
        line = "round %d %-20s" % (round_ + 1, current[-20:])
        for which in ("cold", "warm", "summary"):
            mine[which] += done[which]
            line += "  %s %6.1f ms %6.1f cpu %6d flt" % ((which,) + medians(done[which]))
        print(line + "  (load %s)" % open("/proc/loadavg").read().split()[0], flush=True)
for exe in executables:
    line = "all     %-20s" % exe[-20:]
    for which in ("cold", "warm", "summary"):
        line += "  %s %6.1f ms %6.1f cpu %6d flt" % ((which,) + medians(figures[exe][which]))
    print(line)
