#!/usr/bin/env python3
"""loggen.py LINES DAYS OUTPUT: writes LINES lines of an Apache combined
access log spread evenly over DAYS days from 1 March 2024, in time order.
Deterministic (a fixed seed): hosts, pages, statuses, sizes, referrers and
agents with the long tails of a busy site."""
import random
import sys
import time

lines, days, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(37)
start = 1709251200  # 01/Mar/2024 00:00:00 UTC
step = days * 86400 / lines
months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
pages = ["/p%d/%s.html" % (i % 97, i) for i in range(20000)]
weights = [1.0 / (i + 1) for i in range(len(pages))]
cumulative = []
total = 0.0
for w in weights:
    total += w
    cumulative.append(total)
agents = ["Mozilla/5.0 (X11; Linux x86_64) Firefox/%d.0" % v for v in range(100, 130)] + [
    "Mozilla/5.0 (compatible; Googlebot/2.1)"]
statuses = ["200"] * 85 + ["304"] * 8 + ["404"] * 5 + ["500"] * 2
out = open(output, "w")
import bisect
for n in range(lines):
    t = int(start + n * step)
    tm = time.gmtime(t)
    stamp = "%02d/%s/%04d:%02d:%02d:%02d +0000" % (tm.tm_mday, months[tm.tm_mon - 1], tm.tm_year, tm.tm_hour,
                                                   tm.tm_min, tm.tm_sec)
    host = "10.%d.%d.%d" % (rng.randrange(4), rng.randrange(50), rng.randrange(250))
    page = pages[bisect.bisect_left(cumulative, rng.random() * total)]
    status = statuses[rng.randrange(len(statuses))]
    size = rng.randrange(200, 60000) if status != "304" else 0
    referrer = "-" if rng.random() < 0.4 else "http://www.example.com" + pages[rng.randrange(200)]
    agent = agents[rng.randrange(len(agents))]
    out.write('%s - - [%s] "GET %s HTTP/1.1" %s %d "%s" "%s"\n' % (host, stamp, page, status, size, referrer, agent))
out.close()
