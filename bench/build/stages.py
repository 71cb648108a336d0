#!/usr/bin/env python3
"""The stage table of bench/build/stages: reads callgrind_annotate's inclusive
listing of the floor and of the single road and prints each stage's
instructions a line, the floor's beside the road's, with a CPU estimate.

    stages.py FLOOR.txt ROAD.txt LINES SHAPE PROFILE [CPU_FLOOR CPU_ROAD]
"""
import re
import sys

# A stage and the functions whose inclusive counts make it (the largest of
# their rows counts: a function listed under several names is one).
STAGES = [
    ("whole run", ["PROGRAM TOTALS"]),
    ("the reader (lines found, entries reset and handed on)", ["ReadLogLines_E"]),
    ("the entry's road from the reader on", ["ProcessFreshLogEntry_E"]),
    ("cutting the line into fields (tokenizer and views)", ["LogEntry::TokenizeUntilField_E"]),
    ("post-processing (quotes, escapes, date/time)", ["LogEntry::PostProcessField_E"]),
    ("log filters, with the fields they read", ["RunLogFilterList_E"]),
    ("derived fields", ["ComputeDerivedField_E"]),
    ("the changes after filtering", ["LogEntry::ProcessAfterFiltering_E"]),
    ("marking: walkers set, groups' keys queued", ["MarkHits_E"]),
    ("marking: queued keys added to the buffers", ["FlushQueuedHits_E"]),
    ("writing the database at the end", ["WriteDatabaseData_E", "WriteDatabaseIndices_E"]),
]
ROW = re.compile(r"^\s*([0-9,]+)\s+\([^)]*\)\s+(.*)$")


def counts(path):
    rows = []
    with open(path, encoding="utf-8", errors="replace") as listing:
        for line in listing:
            match = ROW.match(line)
            if match:
                rows.append((int(match.group(1).replace(",", "")), match.group(2)))
    return rows


def stage(rows, names):
    best = 0
    for name in names:
        if name == "PROGRAM TOTALS":
            pattern = re.compile(r"^PROGRAM TOTALS")
        else:
            # The function's own name, after its file and before its arguments.
            pattern = re.compile(r"[:\s]" + re.escape(name) + r"\(")
        for count, text in rows:
            if pattern.search(text):
                best = max(best, count)
    return best


def main():
    floor_rows, road_rows = counts(sys.argv[1]), counts(sys.argv[2])
    lines = int(sys.argv[3])
    shape, profile = sys.argv[4], sys.argv[5]
    cpu_floor = float(sys.argv[6]) if len(sys.argv) > 6 and sys.argv[6] else None
    cpu_road = float(sys.argv[7]) if len(sys.argv) > 7 and sys.argv[7] else None
    road_total = stage(road_rows, ["PROGRAM TOTALS"])
    for label, names in STAGES:
        floor = stage(floor_rows, names) // lines
        road = stage(road_rows, names) // lines
        cpu = ""
        if cpu_road is not None and road_total:
            cpu = "%.2f" % (cpu_road * stage(road_rows, names) / road_total)
        print("%-6s %-9s %-52s %7d %7d %8s" % (shape, profile, label, floor, road, cpu))
    if cpu_floor is not None and cpu_road is not None:
        print("%-6s %-9s %-52s %7s %7s %8s" % (shape, profile, "CPU measured: the floor, the road", "", "",
                                                 "%.2f / %.2f" % (cpu_floor, cpu_road)))


if __name__ == "__main__":
    main()
