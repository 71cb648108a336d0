#!/usr/bin/env python3
"""Processor time of the heavy requests of an anonymous client, and how
long another visitor waits meanwhile.

    bench/web/heavy_requests.py [BUILD_DIR] [WORK_DIR]   # default build/release

Writes two logs: 10,000 combined lines, every page its own ("site"), and
3,000 lines whose pages are some 600 characters none like another ("long"); builds the sample combined profile
on each in a fresh information directory under WORK_DIR (default:
BUILD_DIR), starts the built-in server on a free port of 127.0.0.1 and,
from 127.0.0.2:

  - asks for the table of pages of "site" filtered by the review's pattern,
    "(.?){999}" 8 and 16 times then "x", one request at a time;
  - sends twelve such requests (16 times) at once, and twelve requests on
    "long" of a slow pattern that any limit on the pattern's size lets
    through, and a second later, from 127.0.0.3, the overview of "site".

For each request: the wall time of its answer and its status line, and the
processor time (user + system) of the request children, sampled every 20 ms
from /proc until they end; for the bursts, the other visitor's wait.  The
bench waits 150 seconds for the answer of a single request and 90 for those
of a burst; request children still computing then are ended (a server
before the limits of requests let each compute for up to 300 seconds), and
their figures are lower bounds.  Last, the server is stopped (SIGTERM)
while four slow requests compute, and the children still computing three
seconds later are counted.
"""
import os
import hashlib
import shutil
import socket
import subprocess
import sys
import threading
import time

import web_server

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release")
WORK = sys.argv[2] if len(sys.argv) > 2 else BUILD
EXE = os.path.join(BUILD, "quarvel")

BOMB8 = "(.?){999}" * 8 + "x"
BOMB16 = "(.?){999}" * 16 + "x"
# Within 1,500 instructions, slow on long texts that are all different.
SLOW = "((.?){20}[0-9]){20}Z"


def quote(text):
    return "".join(c if c.isalnum() or c in "-._" else "%%%02X" % ord(c) for c in text)


def table(pattern, profile="site"):
    return '/?rfcf+' + profile + '+cm+vs+asv+9+filters+%22regexp:page:' + quote(pattern) + '%22'


def write_log(path, lines, tail):
    """Pages /shop/item<i>.html, each with `tail` characters more, none like
    another, before ".html"."""
    seed = 12345
    characters = "abcdefghijklmnopqrstuvwxyz0123456789-._"  # no "/", "?": one page item each
    with open(path, "w") as log:
        for i in range(lines):
            more = []
            while len(more) < tail:
                seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
                more.append(characters[(seed >> 16) % len(characters)])
            log.write('10.0.%d.%d - - [01/Mar/2024:%02d:%02d:%02d +0000] "GET /shop/item%d%s.html HTTP/1.1" '
                      '200 %d "-" "Mozilla/5.0"\n' % (i // 250, i % 250, i // 3600 % 24, i // 60 % 60, i % 60, i,
                                                      "".join(more), 500 + i))


def request_children(server):
    """The request children (pid: processor seconds) below the server."""
    table = web_server.processes()
    return {pid: table[pid][3] for pid in web_server.descendants(server, table)
            if b"-handleHTTPRequest" in table[pid][2] and table[pid][1] != "Z"}


def still_running(pids):
    table = web_server.processes()
    return [pid for pid in pids if pid in table and table[pid][1] != "Z"]


class CPUSampler:
    """The processor time of every request child seen, its last sample."""

    def __init__(self, server):
        self.server, self.seen, self.done = server, {}, threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.done.is_set():
            self.seen.update(request_children(self.server))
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
        data += b" (no answer in %d s)" % timeout
    connection.close()
    status = data.split(b"\r\n", 1)[0].decode(errors="replace")
    head = data.split(b"\r\n\r\n", 1)[0]
    if b"Refresh" in head or b"http-equiv=\"Refresh\"" in data:
        status += " (progress page)"
    if b"Retry-After" in head:
        status += " (Retry-After)"
    if b"seconds of processor time" in data:
        status += " (processor-time limit)"
    return time.monotonic() - start, status


def wait_children_end(server, seen, seconds):
    """Waits until the children seen have ended; ends those left after
    `seconds`, and returns how many they were."""
    deadline = time.monotonic() + seconds
    while still_running(seen) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = still_running(seen)
    for pid in left:
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    return len(left)


def single(server, port, name, pattern):
    sampler = CPUSampler(server)
    wall, status = get(port, table(pattern), "127.0.0.2", 150)
    time.sleep(0.2)
    ended = wait_children_end(server, list(sampler.seen), 5)
    cpu = sampler.stop()
    print("%-34s %9.2f %9.2f  %s%s" % (name, cpu, wall, status, "  (ended by the bench)" if ended else ""),
          flush=True)


def burst(server, port, name, pattern, profile):
    sampler = CPUSampler(server)
    answers = [None] * 12

    def heavy(i):
        answers[i] = get(port, table(pattern, profile), "127.0.0.2", 90)

    threads = [threading.Thread(target=heavy, args=(i,)) for i in range(12)]
    for thread in threads:
        thread.start()
    time.sleep(1)
    waited, status = get(port, "/?rfcf+site+cm+vs+asv+0", "127.0.0.3", 200)
    for thread in threads:
        thread.join()
    time.sleep(0.2)
    ended = wait_children_end(server, list(sampler.seen), 5)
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
    samples = os.path.join(ROOT, "data/samples")
    with open(os.path.join(samples, "sample_combined.cfg")) as sample:
        sample_profile = sample.read()
    for name, lines, tail in (("site", 10000, 0), ("long", 3000, 580)):
        log = os.path.join(work, name + ".log")
        write_log(log, lines, tail)
        with open(info + "Configs/" + name, "w") as out:
            out.write(sample_profile.replace("@SAMPLES@/access_combined.log", log))
        subprocess.run([EXE, "-laid", info, "-rfcf", name, "-cm", "create_database"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(info + "AdminPassword", "w") as out:
        out.write(hashlib.md5(b"bench secret").hexdigest())
    server, port = web_server.start(EXE, info)
    sampler = None
    try:
        print("%-34s %9s %9s  %s" % ("request", "CPU s", "wall s", "answer"))
        wall, status = get(port, "/?rfcf+site+cm+vs+asv+0", "127.0.0.3")
        print("%-34s %9s %9.2f  %s" % ("the overview alone", "", wall, status), flush=True)
        single(server.pid, port, "(.?){999} x 8, then x", BOMB8)
        single(server.pid, port, "(.?){999} x 16, then x", BOMB16)
        burst(server.pid, port, "twelve of x 16 at once", BOMB16, "site")
        burst(server.pid, port, "twelve slow ones at once (long)", SLOW, "long")
        # Stopping the server while a burst computes.
        sampler = CPUSampler(server.pid)
        threads = [threading.Thread(target=get, args=(port, table(SLOW, "long"), "127.0.0.2", 60))
                   for _ in range(4)]
        for thread in threads:
            thread.start()
        time.sleep(2)
    finally:
        server.terminate()
        server.wait()
        time.sleep(3)
        if sampler:
            sampler.stop()
        left = wait_children_end(server.pid, list(sampler.seen) if sampler else [], 0)
        print("request children computing 3 s after SIGTERM to the server: %d (ended by the bench)" % left)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
