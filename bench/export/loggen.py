# Writes a Common Log Format log: LINES lines spread evenly over DAYS days
# from FIRST_DAY of March 2026 (UTC), about 20,000 hosts, 500 pages in 10
# folders, four responses.  Fixed arithmetic: every run writes the same
# bytes.
#
#   python3 loggen.py LINES FIRST_DAY DAYS OUT
import sys
import time

lines, first_day, days, out_path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
start = 1772323200 + (first_day - 1) * 86400  # 01/Mar/2026 00:00:00 UTC
step = days * 86400 / lines
responses = (200, 200, 200, 200, 200, 304, 304, 404)
with open(out_path, "w") as out:
    chunk = []
    for i in range(lines):
        t = time.gmtime(start + int(i * step))
        n = i + first_day * 7
        host = (n * 7919) % (20000 if n % 2 else 500)
        page = (n * 104729) % (500 if n % 3 else 30)
        chunk.append('10.%d.%d.%d - - [%02d/Mar/2026:%02d:%02d:%02d +0000] "GET /dir%d/page%d.html HTTP/1.1" %d %d\n'
                     % (host >> 16, (host >> 8) & 255, host & 255, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                        page % 10, page, responses[n % 8], 500 + n % 9000))
        if len(chunk) == 10000:
            out.writelines(chunk)
            chunk = []
    out.writelines(chunk)
