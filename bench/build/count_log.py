#!/usr/bin/env python3
"""Counts an Apache access log (Common or Combined format) on its own, so
that a database built from it can be checked against numbers that owe
nothing to the code that built it.

    count_log.py FILE...     prints: hits, bytes, distinct hosts, distinct pages

A hit is a line with a request; bytes add up the size field ("-" is 0);
hosts are the first word of the line; pages are the request's path, with
any query string counted as one ("/a?x" and "/a?y" are the same page, "/a"
another).  "page_items" adds the folders above the pages ("/", "/docs/",
...), which a database with a page hierarchy holds as items too.  Lines
that are not of the format are counted apart as "skipped" and otherwise
ignored.
"""
import sys


def count(paths):
    hits = size_total = skipped = 0
    hosts = set()
    pages = set()
    for path in paths:
        with open(path, "rb") as log:
            for line in log:
                # host ident user [date zone] "METHOD path protocol" status size ...
                quote = line.find(b'"')
                close = line.find(b'"', quote + 1) if quote >= 0 else -1
                space = line.find(b" ")
                if quote < 0 or close < 0 or space <= 0 or line.find(b"[", space, quote) < 0:
                    skipped += 1
                    continue
                request = line[quote + 1:close].split(b" ")
                after = line[close + 1:].split(None, 2)
                if len(request) < 2 or len(after) < 2 or not after[0].isdigit():
                    skipped += 1
                    continue
                if after[1] != b"-":
                    if not after[1].isdigit():
                        skipped += 1
                        continue
                    size_total += int(after[1])
                hits += 1
                hosts.add(line[:space])
                page = request[1]
                mark = page.find(b"?")
                pages.add(page if mark < 0 else page[:mark + 1])
    folders = set()
    for page in pages:
        end = page.rfind(b"/", 0, len(page) - 1)
        while end >= 0 and page[:end + 1] not in folders:
            folders.add(page[:end + 1])
            end = page.rfind(b"/", 0, end)
    return {"hits": hits, "bytes": size_total, "hosts": len(hosts), "pages": len(pages),
            "page_items": len(pages | folders), "skipped": skipped}


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    totals = count(sys.argv[1:])
    for name in ("hits", "bytes", "hosts", "pages", "page_items", "skipped"):
        print(f"{name} {totals[name]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
