#!/usr/bin/env python3
"""Processor time of the heavy requests of an anonymous client, and how
long another visitor waits meanwhile.

    bench/web/heavy_requests.py [BUILD_DIR] [WORK_DIR]   # default build/release

Writes a log of 10,000 combined lines (every page its own, a query string
of 40 to 90 characters), builds the sample combined profile on it in a
fresh information directory under WORK_DIR (default: BUILD_DIR), starts the
built-in server on a free port of 127.0.0.1 and, from 127.0.0.2:

  - asks for the table of pages filtered by the review's pattern,
    "(.?){999}" 8 and 16 times then "x", one request at a time;
  - sends twelve such requests (16 times) at once, and twelve requests of a
    slow pattern that any limit on the pattern's size lets through, and a
    second later, from 127.0.0.3, the overview of the profile.

For each request: the wall time of its answer and its status line, and the
processor time (user + system) of the request children, sampled every 20 ms
from /proc until they end; for the bursts, the other visitor's wait.  A
request child still computing 150 seconds after its burst is ended (a
server before the limits of requests left its children computing for up to
300 seconds each).
"""
import os
import hashlib
import shutil
import socket
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release")
WORK = sys.argv[2] if len(sys.argv) > 2 else BUILD
EXE = os.path.join(BUILD, "quarvel")
TICK = os.sysconf("SC_CLK_TCK")

BOMB8 = "(.?){999}" * 8 + "x"
BOMB16 = "(.?){999}" * 16 + "x"
# Within 1,500 instructions, slow on long texts that are all different.
SLOW = "((.?){20}[0-9]){20}Z"


def quote(text):
    return "".join(c if c.isalnum() or c in "-._" else "%%%02X" % ord(c) for c in text)


def table(pattern):
    return '/?rfcf+site+cm+vs+asv+9+filters+%22regexp:page:' + quote(pattern) + '%22'


def write_log(path):
    seed = 12345
    characters = "abcdefghijklmnopqrstuvwxyz0123456789-._"
    with open(path, "w") as log:
        for i in range(10000):
            query = []
            length = 40 + i % 51
            while len(query) < length:
                seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
                query.append(characters[(seed >> 16) % len(characters)])
            log.write('10.0.%d.%d - - [01/Mar/2024:%02d:%02d:%02d +0000] "GET /shop/item%d.html?q=%s HTTP/1.1" '
                      '200 %d "-" "Mozilla/5.0"\n' % (i // 250, i % 250, i // 3600 % 24, i // 60 % 60, i % 60, i,
                                                      "".join(query), 500 + i))


def processes():
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                words = cmdline.read().split(b"\0")
            found[int(entry)] = (int(fields[1]), fields[0], words,
                                 (int(fields[11]) + int(fields[12])) / TICK)
        except (OSError, IndexError, ValueError):
            pass
    return found


def request_children(info):
    """The request children (pid: processor seconds) of the server of info."""
    children = {}
    for pid, (parent, state, words, seconds) in processes().items():
        if b"-handleHTTPRequest" not in words or state == "Z":
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as environ:
                if ("LOGANALYSISINFODIR=" + info).encode() not in environ.read().split(b"\0"):
                    continue
        except OSError:
            continue
        children[pid] = seconds
    return children


class CPUSampler:
    """The processor time of every request child seen, its last sample."""

    def __init__(self, info):
        self.info, self.seen, self.done = info, {}, threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.done.is_set():
            self.seen.update(request_children(self.info))
            time.sleep(0.02)

    def stop(self):
        self.done.set()
        self.thread.join()
        return sum(self.seen.values())


def get(port, path, source, timeout=600):
    start = time.monotonic()
    connection = socket.create_connection(("127.0.0.1", port), source_address=(source, 0))
    connection.settimeout(timeout)
    connection.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % path).encode())
    data = b""
    try:
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        pass
    connection.close()
    status = data.split(b"\r\n", 1)[0].decode(errors="replace")
    if b"Refresh" in data.split(b"\r\n\r\n", 1)[0] or b"http-equiv=\"Refresh\"" in data:
        status += " (progress page)"
    return time.monotonic() - start, status


def wait_children_end(info, seconds):
    deadline = time.monotonic() + seconds
    while request_children(info) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = request_children(info)
    for pid in left:
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    return len(left)


def single(info, port, name, pattern):
    sampler = CPUSampler(info)
    wall, status = get(port, table(pattern), "127.0.0.2")
    ended = wait_children_end(info, 400)
    cpu = sampler.stop()
    print("%-34s %9.2f %9.2f  %s%s" % (name, cpu, wall, status, "  (ended by the bench)" if ended else ""),
          flush=True)


def burst(info, port, name, pattern):
    sampler = CPUSampler(info)
    answers = [None] * 12

    def heavy(i):
        answers[i] = get(port, table(pattern), "127.0.0.2", 200)

    threads = [threading.Thread(target=heavy, args=(i,)) for i in range(12)]
    for thread in threads:
        thread.start()
    time.sleep(1)
    waited, status = get(port, "/?rfcf+site+cm+vs+asv+0", "127.0.0.3", 200)
    for thread in threads:
        thread.join()
    ended = wait_children_end(info, 150)
    cpu = sampler.stop()
    statuses = {}
    for wall, answer in answers:
        statuses[answer] = statuses.get(answer, 0) + 1
    walls = sorted(wall for wall, _ in answers)
    print("%-34s %9.2f %9.2f  twelve: wall %.2f..%.2f s; %s%s" %
          (name, cpu, walls[-1], walls[0], walls[-1], "; ".join("%d x %s" % (n, s) for s, n in statuses.items()),
           "; %d ended by the bench" % ended if ended else ""), flush=True)
    print("%-34s %9s %9.2f  %s" % ("  the other visitor's overview", "", waited, status), flush=True)


def main():
    work = os.path.join(WORK, "bench-heavy-requests")
    shutil.rmtree(work, ignore_errors=True)
    info = os.path.join(work, "LogAnalysisInfo") + "/"
    os.makedirs(info + "Configs")
    write_log(os.path.join(work, "access.log"))
    samples = os.path.join(ROOT, "data/samples")
    with open(os.path.join(samples, "sample_combined.cfg")) as sample:
        profile = sample.read().replace("@SAMPLES@/access_combined.log", os.path.join(work, "access.log"))
    with open(info + "Configs/site", "w") as out:
        out.write(profile)
    with open(info + "AdminPassword", "w") as out:
        out.write(hashlib.md5(b"bench secret").hexdigest())
    subprocess.run([EXE, "-laid", info, "-rfcf", "site", "-cm", "create_database"], check=True,
                   stdout=subprocess.DEVNULL)
    server = subprocess.Popen([EXE, "-laid", info, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(400):
            if os.path.exists(info + "IPC/ServerPort") and os.path.getsize(info + "IPC/ServerPort"):
                break
            time.sleep(0.05)
        port = int(open(info + "IPC/ServerPort").read())
        time.sleep(0.5)
        print("%-34s %9s %9s  %s" % ("request", "CPU s", "wall s", "answer"))
        wall, status = get(port, "/?rfcf+site+cm+vs+asv+0", "127.0.0.3")
        print("%-34s %9s %9.2f  %s" % ("the overview alone", "", wall, status), flush=True)
        single(info, port, "(.?){999} x 8, then x", BOMB8)
        single(info, port, "(.?){999} x 16, then x", BOMB16)
        burst(info, port, "twelve of x 16 at once", BOMB16)
        burst(info, port, "twelve slow ones at once", SLOW)
    finally:
        server.terminate()
        server.wait()
        time.sleep(1)
        left = wait_children_end(info, 0)
        if left:
            print("%d request children outlived the server (ended by the bench)" % left)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
