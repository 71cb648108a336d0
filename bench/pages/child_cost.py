# The cost of one view's request child alone, on a kept work directory of
# views_bench.py (BENCH_KEEP=1, its profile "site"): STARTS times the
# built-in server is started, `perf stat` is attached to its request
# starter (whose forked children it follows), the view is asked for once,
# and the server stopped.  Prints the median wall ms, and the request
# child's median CPU ms (task-clock) and page faults.  With "cold" the
# session analysis files are removed before each start (the first session
# page then builds and writes its file).
#
#   /usr/bin/python3 bench/pages/child_cost.py WORKDIR QUARVEL STARTS VIEW_NUMBER [cold|warm]
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "common"))
import year_site  # noqa: E402

work, quarvel, starts, view = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
cold = len(sys.argv) > 5 and sys.argv[5] == "cold"
info = os.path.join(work, "LogAnalysisInfo") + "/"
env = dict(os.environ, LOGANALYSISINFODIR=info)


def descendants(pid):
    """pid and its descendants, each before its children."""
    found = [pid]
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as children:
            for child in children.read().split():
                found += descendants(int(child))
    return found


walls = []
counts = {}
for _ in range(starts):
    if cold:
        shutil.rmtree(info + "Databases/site/SessionsCache", ignore_errors=True)
    try:
        os.remove(info + "IPC/ServerPort")
    except FileNotFoundError:
        pass
    server = year_site.Server(quarvel, info, env, work)
    try:
        time.sleep(0.3)
        # The server, its subordinate, then the request starter.
        starter = descendants(server.process.pid)[-1]
        perf = subprocess.Popen(["perf", "stat", "-x,", "-e", "task-clock,page-faults", "-p", str(starter)],
                                stderr=subprocess.PIPE, text=True)
        time.sleep(0.3)
        began = time.perf_counter()
        status, _, body = server.get("/?rfcf+%%22site%%22+cm+vs+asv+%s" % view)
        walls.append((time.perf_counter() - began) * 1000)
        if status != 200 or not body.rstrip().endswith(b"</html>"):
            sys.exit("view %s: status %d, %d bytes" % (view, status, len(body)))
        time.sleep(0.2)
        perf.send_signal(signal.SIGINT)
        for line in perf.communicate()[1].splitlines():
            fields = line.split(",")
            if len(fields) > 3 and fields[0].replace(".", "").isdigit():
                counts.setdefault(fields[2], []).append(float(fields[0]))
    finally:
        server.stop()
print("%s view %s %s: wall %.1f ms median; request child %s" %
      (quarvel, view, "cold" if cold else "warm", statistics.median(walls),
       ", ".join("%s %.1f" % (name, statistics.median(values)) for name, values in counts.items())))
