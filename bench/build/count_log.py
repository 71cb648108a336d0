#!/usr/bin/env python3
"""Counts an Apache access log (Common or Combined format) on its own, so
that a database built from it can be checked against numbers that owe
nothing to the code that built it.

    count_log.py [--host-levels N] [--page-levels N] [--individual-hosts] [--page-views-only] FILE...

prints: hits, page views, bytes, distinct hosts, distinct pages, and the
host and page items a database built with the bundled sample profile
holds.

A hit is a line with a request; bytes add up the size field ("-" is 0);
hosts are the first word of the line (without a final "."); pages are the
request's path.  A page view is a hit that is not hit-only (below).

The items are counted the way the sample profile stores them:

- pages: the text after the first "?" becomes "(parameters)" ("/a?x" and
  "/a?y" are one page, "/a?(parameters)", and "/a" another).  A page is cut
  into levels at each "/" and "?" (a run of them counts once): "/docs/a?x"
  has the levels "/docs/", "/docs/a?" and the whole page, below the root
  "/".  A page that ends with "/" is its folder's default page
  ("/docs/{default}").  Only levels down to --page-levels (9) are kept.  A
  hit on an image, style sheet or script (file types JPEG, JPG, GIF, ICO,
  PNG, CSS, SWF, JS) is a hit, not a page view, and is tallied on its
  folders only: its deepest kept level is left out.  (The profile's worm
  filter is not followed: the generated logs hold no worm requests.)
- hosts: an IP number is cut left to right ("10.1.2.3" has the levels
  "10.", "10.1.", "10.1.2." and the whole number), a host name right to
  left ("a.example.com" has ".com", ".example.com" and the whole name); host
  names are compared without case.  Only levels down to --host-levels (2)
  are kept; with --individual-hosts (the wizard's "individual hosts") only
  the whole host is, below the root.

With --page-views-only the lines of hits that are no page views are left
out altogether, as a profile that counts neither hits nor bandwidth leaves
them out of its database (the wizard's defaults).

Both item counts include the root item.  Lines that are not of the format
are counted apart as "skipped" and otherwise ignored.
"""
import argparse
import sys

# The file types the sample profile's filters accept as hits, not page views.
HIT_ONLY_TYPES = {b"JPEG", b"JPG", b"GIF", b"ICO", b"PNG", b"CSS", b"SWF", b"JS"}
PAGE_DIVIDERS = b"/?"
HOST_DIVIDERS = b"."


def file_type(page):
    """The letters and digits after the last "." of the path (before any
    "?"), upper-cased: at most 6 of them, at least one letter; None without."""
    end = page.find(b"?")
    path = page if end < 0 else page[:end]
    dot = path.rfind(b".")
    if dot <= 0:
        return None
    kind = path[dot + 1:]
    if not 1 <= len(kind) <= 6 or not kind.isalnum() or kind.isdigit():
        return None
    return kind.upper()


def cut_ends(text, dividers):
    """The index of every divider that is not followed by another."""
    return [i for i in range(len(text))
            if text[i] in dividers and (i + 1 == len(text) or text[i + 1] not in dividers)]


def left_to_right_levels(text, dividers):
    """The texts of the levels 1, 2, ... of a value cut left to right: each
    prefix that ends at a divider (a leading divider is the root's), then
    the whole value unless it ends with a divider."""
    ends = cut_ends(text, dividers)
    if text[:1] and text[0] in dividers:
        ends = ends[1:]
    levels = [text[:i + 1] for i in ends]
    if text and text[-1] not in dividers:
        levels.append(text)
    return levels


def right_to_left_levels(text, dividers):
    """The texts of the levels 1, 2, ... of a value cut right to left: each
    suffix that starts at a divider, from the shortest, then the whole value
    unless it ends with a divider."""
    levels = [text[i:] for i in reversed(cut_ends(text, dividers))]
    if text and text[-1] not in dividers:
        levels.append(text)
    return levels


def kept(levels, deepest, skip_deepest=False):
    """The levels kept down to the level deepest; with skip_deepest, the
    deepest of those is left out."""
    levels = levels[:deepest]
    return levels[:-1] if skip_deepest else levels


def count(paths, host_levels, page_levels, individual_hosts=False, page_views_only=False):
    hits = page_views = size_total = skipped = 0
    hosts = set()
    pages = set()
    host_items = {b""}
    page_items = {b"/"}
    seen = {}  # (page, hit only) and host texts already cut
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
                if after[1] != b"-" and not after[1].isdigit():
                    skipped += 1
                    continue
                page = request[1]
                mark = page.find(b"?")
                if mark >= 0:
                    page = page[:mark + 1] + b"(parameters)"
                hit_only = file_type(page) in HIT_ONLY_TYPES
                if hit_only and page_views_only:
                    continue
                if after[1] != b"-":
                    size_total += int(after[1])
                hits += 1

                host = line[:space]
                if host.endswith(b"."):
                    host = host[:-1]  # a host is one item with or without its final dot
                if host not in hosts:
                    hosts.add(host)
                    text = host.lower()
                    if individual_hosts:
                        host_items.add(text)
                    elif all(c in b"0123456789." for c in text):
                        host_items.update(kept(left_to_right_levels(text, HOST_DIVIDERS), host_levels))
                    else:
                        host_items.update(kept(right_to_left_levels(text, HOST_DIVIDERS), host_levels))

                if not hit_only:
                    page_views += 1
                if page[-1:] and page[-1:] in PAGE_DIVIDERS:
                    page += b"{default}"  # a folder's default page
                pages.add(page)
                if (page, hit_only) not in seen:
                    seen[(page, hit_only)] = True
                    page_items.update(kept(left_to_right_levels(page, PAGE_DIVIDERS), page_levels, hit_only))
    return {"hits": hits, "page_views": page_views, "bytes": size_total, "hosts": len(hosts), "host_items": len(host_items),
            "pages": len(pages), "page_items": len(page_items), "skipped": skipped}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host-levels", type=int, default=2, help="deepest host level kept (2)")
    parser.add_argument("--page-levels", type=int, default=9, help="deepest page level kept (9)")
    parser.add_argument("--individual-hosts", action="store_true",
                        help="hosts keep only their whole text below the root")
    parser.add_argument("--page-views-only", action="store_true",
                        help="leave out the lines of hits that are no page views")
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    totals = count(options.files, options.host_levels, options.page_levels, options.individual_hosts,
                   options.page_views_only)
    for name in ("hits", "page_views", "bytes", "hosts", "host_items", "pages", "page_items", "skipped"):
        print(f"{name} {totals[name]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
