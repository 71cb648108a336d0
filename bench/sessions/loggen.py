#!/usr/bin/env python3
"""Writes the session benchmark's log: LINES lines of Common Log Format,
page views only (pages ending in .html), of many visitors over four weeks,
in time order.  The host is the visitor: the profile copies it into its
visitor-id field.

Visits: a visitor drawn with a skew (many one-time visitors, some regular
ones), a start time anywhere in the four weeks, an entry page drawn from a
skewed set of landing pages, then 0 to 14 more pages, each one of the
five links of the page before, 5 to 300 seconds apart.

Also writes, to CHARGE (a file of "name value" lines), the bytes the
session analysis charges for these hits, computed the way it keeps them:
one array per visitor (10 hits at first, doubled when full, 16 bytes a
hit), then one per visit (a pause over 1800 seconds starts a new one, a
repeat of the page before is not stored, a visit over 7200 seconds is
dropped), each visitor's array freed once its visits are made; "peak" is the largest sum at any moment.

  loggen.py LINES LOG CHARGE
"""
import random
import sys
import time

HIT_BYTES = 16  # sizeof(SessionHit): a 64-bit time and a 32-bit page, padded
TIMEOUT = 1800
MAX_DURATION = 7200
START = 1772323200  # 01/Mar/2026 00:00:00
SPAN = 28 * 86400


def capacity(hits):
    c = 10
    while c < hits:
        c *= 2
    return c


def main():
    lines, log_path, charge_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rng = random.Random(36)
    visitors = max(1000, lines // 12)
    directories = ["/", "/shop/", "/docs/", "/news/", "/blog/", "/help/", "/about/", "/products/"]
    pages = ["/index.html"] + [d + "p%d.html" % n for d in directories for n in range(60)]
    links = {p: rng.sample(pages, 5) for p in pages}
    landing = pages[:40]
    hits = []
    while len(hits) < lines:
        visitor = int(visitors * rng.random() ** 2)
        t = START + rng.randrange(SPAN - 3600)
        page = landing[min(int(len(landing) * rng.random() ** 3), len(landing) - 1)]
        for _ in range(1 + rng.randrange(15)):
            hits.append((t, visitor, page))
            if len(hits) == lines:
                break
            t += rng.randrange(5, 300)
            page = links[page][min(int(5 * rng.random() ** 2), 4)]
    hits.sort()

    hosts = ["10.%d.%d.%d" % (v >> 16 & 255, v >> 8 & 255, v & 255) for v in range(visitors)]
    with open(log_path, "w") as out:
        stamp_second, stamp = -1, ""
        for t, v, page in hits:
            if t != stamp_second:
                stamp_second, stamp = t, time.strftime("%d/%b/%Y:%H:%M:%S +0000", time.gmtime(t))
            out.write('%s - - [%s] "GET %s HTTP/1.1" 200 2326\n' % (hosts[v], stamp, page))

    # The charge, the way the analysis holds the hits.
    per_visitor = {}
    for t, v, page in hits:
        per_visitor.setdefault(v, []).append((t, page))
    read_charge = sum(capacity(len(h)) for h in per_visitor.values()) * HIT_BYTES
    held, peak, visits, stored = read_charge, read_charge, 0, 0
    for v in sorted(per_visitor):
        visit_list = []  # [stored hits, first time, last time] of each visit
        last_time, last_page = None, None
        for t, page in per_visitor[v]:  # already in time order
            if not visit_list or t - last_time > TIMEOUT:
                visit_list.append([0, t, t])
                last_page = None
            if page != last_page:
                visit_list[-1][0] += 1
                visit_list[-1][2] = t
                last_page = page
            last_time = t
        # A visit longer than MAX_DURATION is dropped (and freed) when the
        # next one begins: for the last visit of a visitor, after its
        # visitor's array was freed.
        too_long = [x[2] - x[1] > MAX_DURATION for x in visit_list]
        held += sum(capacity(x[0]) for x in visit_list) * HIT_BYTES
        held -= sum(capacity(x[0]) for x, d in zip(visit_list[:-1], too_long) if d) * HIT_BYTES
        peak = max(peak, held)
        held -= capacity(len(per_visitor[v])) * HIT_BYTES
        if too_long[-1]:
            held -= capacity(visit_list[-1][0]) * HIT_BYTES
        kept = [x for x, d in zip(visit_list, too_long) if not d]
        visits += len(kept)
        stored += sum(x[0] for x in kept)
    with open(charge_path, "w") as out:
        out.write("lines %d\nvisitors %d\nvisits %d\nstored_hits %d\n" % (lines, len(per_visitor), visits, stored))
        out.write("read_charge %d\nsplit_charge %d\npeak_charge %d\n" % (read_charge, held, peak))


if __name__ == "__main__":
    main()
