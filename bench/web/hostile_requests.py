#!/usr/bin/env python3
"""Peak memory and time of the request child for the hostile requests of
an anonymous client.

    bench/web/hostile_requests.py [BUILD_DIR]     # default build/release

Builds the sample combined profile (data/samples/sample_combined.cfg, as
the README sets it up) in a fresh information directory, starts the
built-in server on a free port of 127.0.0.1 and asks, from 127.0.0.2, for
each request below.  While a request is answered, the server's request
children are sampled every 5 ms: the largest peak resident size (VmHWM)
and peak address space (VmPeak) seen, and the wall time of the answer.
"""
import os
import hashlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import threading
import urllib.request
import socket

import web_server

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release")
EXE = os.path.join(BUILD, "quarvel")

REQUESTS = [
    ("a plain page", "/?rfcf+site+cm+vs+asv+9"),
    ("huge pie-chart slice count", "/?rfcf+site+cm+vs+asv+9+mpcs+2147483647"),
    ("nested bounded repeats", '/?rfcf+site+cm+vs+asv+9+filters+%22regexp:page:((a{200}){200}){100}x%22'),
]


def status_kb(pid, key):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def get(port, path):
    connection = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.2", 0))
    connection.settimeout(600)
    connection.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % path).encode())
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    connection.close()
    return data


def main():
    work = tempfile.mkdtemp(prefix="quarvel-bench-hostile-")
    info = os.path.join(work, "LogAnalysisInfo") + "/"
    os.makedirs(info + "Configs")
    samples = os.path.join(ROOT, "data/samples")
    with open(os.path.join(samples, "sample_combined.cfg")) as sample:
        profile = sample.read().replace("@SAMPLES@", samples)
    with open(info + "Configs/site", "w") as out:
        out.write(profile)
    # An administrator exists: the pages are the statistics, not the first run.
    with open(info + "AdminPassword", "w") as out:
        out.write(hashlib.md5(b"bench secret").hexdigest())
    subprocess.run([EXE, "-laid", info, "-rfcf", "site", "-cm", "create_database"], check=True,
                   stdout=subprocess.DEVNULL)
    print("%-28s %12s %12s %8s  %s" % ("request", "peak RSS MB", "peak VM MB", "seconds", "answer"))
    try:
        # A fresh server for each request: a request child's peak is its own.
        for name, path in REQUESTS:
            measure(info, name, path)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure(info, name, path):
    server, port = web_server.start(EXE, info)
    try:
        resident = set(web_server.descendants(server.pid))
        peak = {"rss": 0, "vm": 0}
        done = threading.Event()

        def sample():
            while not done.is_set():
                for child in web_server.descendants(server.pid):
                    if child in resident:
                        continue
                    peak["rss"] = max(peak["rss"], status_kb(child, "VmHWM"))
                    peak["vm"] = max(peak["vm"], status_kb(child, "VmPeak"))
                time.sleep(0.005)

        sampler = threading.Thread(target=sample)
        sampler.start()
        start = time.monotonic()
        answer = get(port, path)
        seconds = time.monotonic() - start
        done.set()
        sampler.join()
        status = answer.split(b"\r\n", 1)[0].decode(errors="replace")
        text = answer.decode(errors="replace")
        note = ""
        for pattern in (r"greater than the largest[^<\"]*", r"refers back[^<\"]*", r"too (large|complex)[^<\"]*",
                        r"memory[^<\"]{0,80}"):
            match = re.search(pattern, text)
            if match:
                note = match.group(0)[:70]
                break
        print("%-28s %12.1f %12.1f %8.2f  %s %s" % (name, peak["rss"] / 1024, peak["vm"] / 1024, seconds, status,
                                                note), flush=True)
    finally:
        left = web_server.descendants(server.pid)
        server.terminate()
        server.wait()
        time.sleep(0.5)
        for child in left:
            try:
                os.kill(child, 15)
            except OSError:
                pass


if __name__ == "__main__":
    main()
