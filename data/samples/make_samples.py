#!/usr/bin/env python3
"""Writes the bundled sample logs beside this script, the same bytes on
every run (fixed seeds), and the independent count of each.

    data/samples/make_samples.py

  access_combined.log  Apache combined log of a small web site over five weeks
                       from 1 November 2026: busier on working days, a few
                       spiders, pages that are gone (404), visitors from
                       search engines with the terms they searched for
  access_common.log    the same kind of site in the Common format (400 lines)
  iis_w3c.log          IIS 10.0 W3C extended log whose fields change part-way
                       (a second #Software/#Version/#Date/#Fields block, 400 lines)
  squid_access.log     Squid native access log of a small office (400 lines)
  gnatbox_syslog.log   syslog lines of two GNAT Box firewalls (360 packet events
                       among other messages)
  webapp_requests.csv  CSV request export of a web application, with a header
                       line naming its columns (400 lines)
  postfix_maillog      Postfix syslog lines of a small mail server (about 500)
  syslog               the plain system log of two Linux servers, as rsyslog
                       writes it (600 lines over a week)
  apache_error.log     Apache 2.4 error log of a web server over five weeks
                       (300 lines)
  *.totals             the count of each log, made while writing it: hits, bytes
                       (where the format logs them), the distinct values of
                       flat database fields ("items FIELD n"), and the items of
                       the page hierarchy ("page_items"); for the two web
                       samples the hosts and page views too, and their hits,
                       bytes and hosts are checked against
                       bench/build/count_log.py's reading

The profiles sample_*.cfg read them (make_profiles.py beside this script
writes them with the profile wizard).  The samples are checked in; run this
again only to change them.
"""
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
START = 1793491200  # 1 Nov 2026 00:00:00 UTC
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()

PAGES = ["/", "/index.html", "/about.html", "/contact.html", "/products/", "/products/server.html",
         "/products/desktop.html", "/products/cloud.html", "/support/", "/support/faq.html",
         "/support/install-guide.html", "/docs/", "/docs/config.html", "/docs/tuning.html", "/docs/api/index.html",
         "/blog/", "/blog/2026/10/release-notes.html", "/blog/2026/11/backup-tips.html", "/news/2026-11-02.html",
         "/downloads/", "/downloads/client-3.2.tar.gz", "/pricing.php", "/search.php", "/login.php"]
RESOURCES = ["/css/site.css", "/js/app.js", "/images/logo.png", "/images/banner.jpg", "/images/icon-server.gif",
             "/favicon.ico", "/fonts/body.woff2"]
SIZES = {}
AGENTS = [
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Safari/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.6778.81 Mobile Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
]
SEARCHES = ["https://www.google.com/search?q=", "https://www.bing.com/search?q=", "https://duckduckgo.com/?q="]
WORDS = ["linux", "server", "backup", "install", "guide", "pricing", "cloud", "tuning", "log", "analysis"]


# The file types that the web profiles' filters accept as hits, not page views.
HIT_ONLY_TYPES = (".jpeg", ".jpg", ".gif", ".ico", ".png", ".css", ".swf", ".js", ".class")


def page_view(path):
    return not path.lower().endswith(HIT_ONLY_TYPES)


def size_of(rnd, path):
    if path not in SIZES:
        SIZES[path] = 800 + rnd.randrange(60000) if not path.endswith(".tar.gz") else 4_800_000 + rnd.randrange(10**6)
    return SIZES[path]


def visits(rnd, count, hosts):
    """(time, host, agent, path, status, size, referrer) for count hits in visits."""
    now = START
    hits = []
    while len(hits) < count:
        host = rnd.choice(hosts)
        agent = rnd.choices(AGENTS, weights=[30, 12, 10, 18, 14, 6, 6, 4])[0]
        previous = None
        for _ in range(1 + rnd.randrange(4)):
            path = rnd.choices(PAGES, weights=[40 // (1 + i // 3) + 1 for i in range(len(PAGES))])[0]
            if previous:
                referrer = "https://www.example.com" + previous
            elif rnd.random() < 0.4:
                referrer = rnd.choice(SEARCHES) + "+".join(rnd.sample(WORDS, 1 + rnd.randrange(2)))
            else:
                referrer = "-"
            status = rnd.choices([200, 304, 404, 301], weights=[85, 8, 5, 2])[0]
            size = {200: size_of(rnd, path), 304: 0, 404: 310, 301: 245}[status]
            hits.append((now, host, agent, path, status, size, referrer))
            now += rnd.randrange(1, 20)
            if status == 200 and not path.endswith(".tar.gz"):
                for resource in rnd.sample(RESOURCES, rnd.randrange(3)):
                    hits.append((now, host, agent, resource, 200, size_of(rnd, resource),
                                 "https://www.example.com" + path))
                    now += rnd.randrange(0, 2)
            previous = path
        now += rnd.randrange(30, 600)
    return hits[:count]


def clf_date(t):
    g = time.gmtime(t)
    return f"{g.tm_mday:02d}/{MONTHS[g.tm_mon - 1]}/{g.tm_year}:{g.tm_hour:02d}:{g.tm_min:02d}:{g.tm_sec:02d} +0000"


def ip(rnd):
    return f"{rnd.choice([81, 88, 93, 145, 176, 185, 203])}.{rnd.randrange(256)}.{rnd.randrange(256)}.{1 + rnd.randrange(254)}"


def web_tally():
    """The count of a Common or combined sample; its profile names a user
    who did not log in "(not authenticated)"."""
    tally = Tally(["authenticated user", "server response", "hostname"])
    tally.count = lambda host, user, page, status, size: tally.add(
        [user if user != "-" else "(not authenticated)", status, host], size, page, page_view(page))
    return tally


# The combined sample covers five weeks, from Sunday 1 November 2026: busier
# on working days than at weekends, busiest in the afternoon (UTC), growing
# a little from week to week.
WEEKS = 5
WEEKDAY_VISITS = [15, 16, 16, 15, 13, 6, 5]  # Monday to Sunday
HOUR_WEIGHTS = [1, 1, 1, 1, 1, 2, 3, 5, 8, 10, 11, 12, 12, 12, 13, 13, 12, 10, 8, 6, 5, 4, 3, 2]
# The spiders that crawl the site, each with its address and the pages it
# asks for on a day it comes, robots.txt first.
SPIDERS = [("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
            "crawl-66-249-66-1.googlebot.com", 1.0, 6),
           ("Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "157.55.39.12", 0.7, 4),
           ("Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)",
            "74.6.168.133", 0.3, 3),
           ("Wget/1.21.4", "198.51.100.77", 0.1, 2)]
# Pages that are gone: old links to them answer 404.
GONE = ["/blog/2026/09/old-post.html", "/downloads/client-3.1.tar.gz", "/images/banner-old.jpg", "/docs/v1/"]
SEARCH_ENGINES = ["https://www.google.com/search?q=", "https://search.yahoo.com/search?p=",
                  "https://www.bing.com/search?q="]


def web_hit(rnd, now, host, agent, path, referrer):
    status = rnd.choices([200, 304, 404, 301], weights=[88, 7, 3, 2])[0]
    if path in GONE or path == "/robots.txt" and agent.startswith("Wget"):
        status = 404
    size = {200: size_of(rnd, path), 304: 0, 404: 310, 301: 245}[status]
    return (now, host, agent, path, status, size, referrer)


def weeks_of_visits(rnd, hosts):
    """(time, host, agent, path, status, size, referrer) of every hit of the
    five weeks, in time order."""
    hits = []
    for day in range(WEEKS * 7):
        midnight = START + day * 86400
        weekday = time.gmtime(midnight).tm_wday
        count = round(WEEKDAY_VISITS[weekday] * (1 + 0.03 * day) * rnd.uniform(0.85, 1.15))
        for _ in range(count):
            now = midnight + rnd.choices(range(24), weights=HOUR_WEIGHTS)[0] * 3600 + rnd.randrange(3300)
            host = rnd.choice(hosts)
            agent = rnd.choices(AGENTS[:6], weights=[30, 12, 10, 18, 14, 6])[0]
            previous = None
            for _ in range(1 + rnd.randrange(4)):
                if rnd.random() < 0.03:
                    path = rnd.choice(GONE)
                else:
                    path = rnd.choices(PAGES, weights=[40 // (1 + i // 3) + 1 for i in range(len(PAGES))])[0]
                if previous:
                    referrer = "https://www.example.com" + previous
                elif rnd.random() < 0.4:
                    referrer = rnd.choice(SEARCH_ENGINES) + "+".join(rnd.sample(WORDS, 1 + rnd.randrange(3)))
                else:
                    referrer = "-"
                hit = web_hit(rnd, now, host, agent, path, referrer)
                hits.append(hit)
                now += rnd.randrange(1, 40)
                if hit[4] == 200 and not path.endswith(".tar.gz"):
                    for resource in rnd.sample(RESOURCES, rnd.randrange(3)):
                        hits.append((now, host, agent, resource, 200, size_of(rnd, resource),
                                     "https://www.example.com" + path))
                        now += rnd.randrange(0, 2)
                previous = path
        for agent, host, chance, pages in SPIDERS:
            if rnd.random() >= chance:
                continue
            now = midnight + rnd.randrange(80000)
            for path in ["/robots.txt"] + rnd.sample(PAGES, pages):
                hits.append(web_hit(rnd, now, host, agent, path, "-"))
                now += rnd.randrange(2, 30)
    hits.sort(key=lambda hit: hit[0])
    return hits


def write_combined(rnd, path):
    # The documentation's filter examples name a regular visitor's host.
    hosts = [ip(rnd) for _ in range(220)] + ["2001:db8:4a::17", "2001:db8:9c:2::3"] + ["176.176.167.80"] * 6
    tally = web_tally()
    days = set()
    with open(path, "w", newline="\n") as out:
        for t, host, agent, page, status, size, referrer in weeks_of_visits(rnd, hosts):
            user = "alice" if page == "/login.php" and status == 200 else "-"
            size_text = "-" if size == 0 else str(size)
            out.write(f'{host} - {user} [{clf_date(t)}] "GET {page} HTTP/1.1" {status} {size_text} '
                      f'"{referrer}" "{agent}"\n')
            tally.count(host, user, page, status, size)
            days.add(t // 86400)
    tally.days = len(days)
    return tally


def write_common(rnd, path, count):
    hosts = [ip(rnd) for _ in range(60)]
    tally = web_tally()
    with open(path, "w", newline="\n") as out:
        for t, host, _, page, status, size, _ in visits(rnd, count, hosts):
            out.write(f'{host} - - [{clf_date(t)}] "GET {page} HTTP/1.1" {status} {"-" if size == 0 else size}\n')
            tally.count(host, "-", page, status, size)
    return tally


class Tally:
    """The independent count of a sample, kept while its lines are written:
    hits, bytes (for formats that log them) and the distinct values of the
    flat database fields, named as the sample's profile names them."""

    def __init__(self, fields, has_bytes=True, page_field=None):
        self.hits = 0
        self.page_views = 0
        self.bytes = 0 if has_bytes else None
        self.values = {field: set() for field in fields}
        self.page_field = page_field
        self.page_items = set()

    def add(self, values, size=0, page=None, page_view=True):
        """One accepted entry: its field values, in the fields' order, its
        bytes, and its page as the profile's filters leave it, with whether
        the entry is a page view or a hit only (an image, a style sheet or a
        script that the filters accept as a hit)."""
        self.hits += 1
        self.page_views += page_view
        if self.bytes is not None:
            self.bytes += size
        for field, value in zip(self.values, values):
            self.values[field].add(value)
        if page is not None:
            # The folders above the page ("/", "/docs/"; "/search.aspx?" above
            # "/search.aspx?(parameters)") are items of the page hierarchy.
            # So is the page itself for a page view; a page ending in a
            # divider (a folder's default page) is named page + "{default}".
            # A hit only is tallied on its folders alone.
            self.page_items.update(page[:at + 1] for at, c in enumerate(page) if c in "/?")
            if page_view:
                self.page_items.add(page + "{default}" if page.endswith(("/", "?")) else page)

    def write(self, path, more=()):
        with open(path, "w", newline="\n") as out:
            out.write(f"hits {self.hits}\n")
            if self.bytes is not None:
                out.write(f"bytes {self.bytes}\n")
            for line in more:
                out.write(line + "\n")
            for field, values in self.values.items():
                out.write(f"items {field} {len(values)}\n")
            if self.page_field:
                out.write(f"page_items {self.page_field} {len(self.page_items)}\n")


IIS_FIELDS_DEFAULT = ("date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
                      "cs(Referer) sc-status sc-substatus sc-win32-status time-taken")
IIS_FIELDS_MORE = ("date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs-version "
                   "cs(User-Agent) cs(Referer) cs-host sc-status sc-substatus sc-win32-status sc-bytes cs-bytes "
                   "time-taken")


def write_iis(rnd, path, count, changed_at):
    """An IIS 10.0 W3C extended log; after changed_at lines the administrator
    added fields, so a second header block with a longer #Fields line
    follows and the rest of the lines carry sc-bytes."""
    hosts = [ip(rnd) for _ in range(60)]
    tally = Tally(["sc-status", "cs-method", "cs-username"], page_field="cs-uri-stem")

    def header(out, t, fields):
        out.write("#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n")
        out.write(f"#Date: {time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(t))}\n#Fields: {fields}\n")

    with open(path, "w", newline="\r\n") as out:
        header(out, START, IIS_FIELDS_DEFAULT)
        for n, (t, host, agent, page, status, size, referrer) in enumerate(visits(rnd, count, hosts)):
            page = page.replace(".html", ".aspx").replace(".php", ".aspx")
            method, query, user = "GET", "-", "-"
            if page == "/login.aspx":
                method, user = ("POST", "alice") if status == 200 else ("GET", "-")
            elif page == "/search.aspx":
                query = "q=" + "+".join(rnd.sample(WORDS, 1 + rnd.randrange(2)))
            when = time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(t))
            common = f"{when} 10.0.0.4 {method} {page} {query} 443 {user} {host}"
            rest = f"{agent.replace(' ', '+')} {referrer}"
            taken = rnd.randrange(1, 400)
            counted_page = page if query == "-" else page + "?(parameters)"
            if n < changed_at:
                out.write(f"{common} {rest} {status} 0 0 {taken}\n")
                tally.add([status, method, user], page=counted_page, page_view=page_view(page))
            else:
                if n == changed_at:
                    header(out, t, IIS_FIELDS_MORE)
                sent = size + 240
                out.write(f"{common} HTTP/1.1 {rest} www.example.com {status} 0 0 {sent} {300 + rnd.randrange(900)} "
                          f"{taken}\n")
                tally.add([status, method, user], sent, counted_page, page_view(page))
    return tally


def write_squid(rnd, path, count):
    clients = [f"192.168.10.{n}" for n in range(20, 48)]
    sites = ["www.example.com", "news.example.org", "cdn.example.net", "mail.example.com", "docs.example.org",
             "api.example.net"]
    types = ["text/html", "image/png", "application/javascript", "text/css", "application/json", "image/jpeg"]
    tally = Tally(["action", "server response", "authenticated user", "peer status", "MIME type"])
    now = START * 1000
    with open(path, "w", newline="\n") as out:
        for _ in range(count):
            now += rnd.randrange(5, 9000)
            client = rnd.choice(clients)
            site = rnd.choices(sites, weights=[40, 20, 15, 10, 10, 5])[0]
            kind = rnd.randrange(len(types))
            code = rnd.choices(["TCP_MISS/200", "TCP_HIT/200", "TCP_MEM_HIT/200", "TCP_REFRESH_UNMODIFIED/304",
                                "TCP_MISS/404", "TCP_DENIED/403"], weights=[50, 20, 10, 10, 6, 4])[0]
            size = 300 if code.endswith("/403") else 260 if code.endswith("/304") else 200 + rnd.randrange(90000)
            peer = "HIER_NONE/-" if "HIT" in code or "DENIED" in code else f"HIER_DIRECT/203.0.113.{rnd.randrange(1, 200)}"
            user = rnd.choice(["-", "-", "-", "bob", "carol"])
            url = f"http://{site}/{['index.html', 'img/a.png', 'app.js', 'site.css', 'v1/items', 'photo.jpg'][kind]}"
            mime = types[kind]
            if site == "mail.example.com" and rnd.random() < 0.5:
                code, url, peer, mime = "TCP_TUNNEL/200", f"{site}:443", "HIER_DIRECT/203.0.113.9", "-"
                out.write(f"{now // 1000}.{now % 1000:03d} {rnd.randrange(20, 900):6d} {client} {code} "
                          f"{size} CONNECT {url} {user} {peer} {mime}\n")
            else:
                out.write(f"{now // 1000}.{now % 1000:03d} {rnd.randrange(1, 2500):6d} {client} {code} {size} GET "
                          f"{url} {user} {peer} {mime}\n")
            action, response = code.split("/")
            tally.add([action, response, user, peer.split("/")[0], mime], size)
    return tally


def syslog_stamp(t):
    g = time.gmtime(t)
    return f"{MONTHS[g.tm_mon - 1]} {g.tm_mday:2d} {g.tm_hour:02d}:{g.tm_min:02d}:{g.tm_sec:02d}"


def write_gnatbox(rnd, path, count):
    """Syslog lines of two GNAT Box firewalls: packet events, which the
    format reads, among other messages of the same devices, which it
    leaves out."""
    tally = Tally(["action", "protocol", "interface", "logging device"], has_bytes=False)
    outside = [f"{rnd.choice([45, 77, 103, 185, 198])}.{rnd.randrange(256)}.{rnd.randrange(256)}.{1 + rnd.randrange(254)}"
               for _ in range(50)]
    inside = [f"192.168.1.{n}" for n in range(10, 40)]
    servers = {"192.168.1.5": [25, 80, 443], "192.168.1.6": [22, 3389]}
    others = ["GNATBox: Configuration saved by admin from 192.168.1.10",
              "GNATBox: Admin login accepted for admin from 192.168.1.10",
              "ntpd[412]: adjusting local clock by 0.004122s",
              "GNATBox: Interface ext0 link up 1000baseT full-duplex"]
    now = START
    events = 0
    with open(path, "w", newline="\n") as out:
        while events < count:
            now += rnd.randrange(1, 240)
            device = rnd.choices(["fw-hq", "fw-branch"], weights=[3, 1])[0]
            if rnd.random() < 0.06:
                out.write(f"{syslog_stamp(now)} {device} {rnd.choice(others)}\n")
                continue
            events += 1
            kind = rnd.random()
            if kind < 0.5:  # inbound, mostly refused
                server = rnd.choice(list(servers))
                action = rnd.choices(["Blocked", "Passed", "Denied"], weights=[5, 4, 1])[0]
                protocol = rnd.choices(["tcp", "udp"], weights=[9, 1])[0]
                source, source_port = rnd.choice(outside), 1024 + rnd.randrange(60000)
                target, target_port, interface = server, rnd.choice(servers[server] + [23, 445]), "ext0"
            elif kind < 0.9:  # outbound
                action = rnd.choices(["Passed", "Blocked"], weights=[19, 1])[0]
                protocol = rnd.choices(["tcp", "udp"], weights=[8, 2])[0]
                source, source_port = rnd.choice(inside), 1024 + rnd.randrange(60000)
                target, target_port, interface = rnd.choice(outside), rnd.choice([53, 80, 123, 443]), "int0"
            else:  # pings, which have no ports
                action, protocol = rnd.choice(["Blocked", "Passed"]), "icmp"
                source, target, interface = rnd.choice(outside), rnd.choice(list(servers)), "ext0"
                out.write(f"{syslog_stamp(now)} {device} GNATBox: {action} {protocol} {source} -> {target} "
                          f"on {interface}\n")
                tally.add([action, protocol, interface, device])
                continue
            out.write(f"{syslog_stamp(now)} {device} GNATBox: {action} {protocol} {source}.{source_port} -> "
                      f"{target}.{target_port} on {interface}\n")
            tally.add([action, protocol, interface, device])
    return tally


def write_csv(rnd, path, count):
    """The request export of a small web application: a CSV file whose
    header line names its columns, user agents quoted (they hold commas)."""
    hosts = [ip(rnd) for _ in range(45)]
    # The fields as the profile wizard names them from the header line (its
    # first letter in lower case).
    tally = Tally(["client IP", "user", "method", "status"], page_field="url")
    users = ["-", "-", "-", "alice", "bob", "dave"]
    with open(path, "w", newline="\r\n") as out:
        out.write('"Date","Time","Client IP","User","Method","URL","Status","Bytes","Agent"\n')
        for t, host, agent, page, status, size, _ in visits(rnd, count, hosts):
            g = time.gmtime(t)
            method = "POST" if page == "/login.php" and rnd.random() < 0.5 else "GET"
            user = rnd.choice(users)
            out.write(f'{g.tm_mon}/{g.tm_mday}/{g.tm_year},{g.tm_hour:02d}:{g.tm_min:02d}:{g.tm_sec:02d},{host},'
                      f'{user},{method},{page},{status},{size},"{agent}"\n')
            tally.add([host, user, method, status], size, page)
    return tally


def write_postfix(rnd, path, messages):
    stamp = syslog_stamp

    senders = ["alice@example.com", "bob@example.org", "news@lists.example.net", "billing@example.com",
               "noreply@shop.example.net"]
    receivers = ["carol@example.com", "dave@example.com", "erin@example.org", "frank@example.net",
                 "sales@example.com"]
    relays = ["mx1.example.org[198.51.100.25]:25", "mx.example.net[203.0.113.40]:25", "local"]
    now = START
    pid = 2100
    with open(path, "w", newline="\n") as out:
        for _ in range(messages):
            now += rnd.randrange(20, 900)
            queue = "".join(rnd.choice("0123456789ABCDEF") for _ in range(10))
            peer = f"mail{rnd.randrange(1, 9)}.example.org[198.51.100.{rnd.randrange(2, 250)}]"
            pid += rnd.randrange(1, 4)
            if rnd.random() < 0.08:
                out.write(f"{stamp(now)} mail postfix/smtpd[{pid}]: NOQUEUE: reject: RCPT from {peer}: "
                          f"554 5.7.1 <{rnd.choice(receivers)}>: Relay access denied; from=<spam@example.biz> "
                          f"to=<{rnd.choice(receivers)}> proto=ESMTP helo=<{peer.split('[')[0]}>\n")
                continue
            out.write(f"{stamp(now)} mail postfix/smtpd[{pid}]: connect from {peer}\n")
            out.write(f"{stamp(now)} mail postfix/smtpd[{pid}]: {queue}: client={peer}\n")
            out.write(f"{stamp(now)} mail postfix/cleanup[{pid + 1}]: {queue}: "
                      f"message-id=<{now}.{queue.lower()}@example.org>\n")
            rcpts = rnd.sample(receivers, 1 + rnd.randrange(2))
            out.write(f"{stamp(now + 1)} mail postfix/qmgr[1650]: {queue}: from=<{rnd.choice(senders)}>, "
                      f"size={900 + rnd.randrange(200000)}, nrcpt={len(rcpts)} (queue active)\n")
            for rcpt in rcpts:
                relay = rnd.choice(relays)
                status = rnd.choices(["sent (250 2.0.0 Ok: queued)", "deferred (connect timed out)"],
                                     weights=[92, 8])[0]
                agent = "local" if relay == "local" else "smtp"
                out.write(f"{stamp(now + 2)} mail postfix/{agent}[{pid + 2}]: {queue}: to=<{rcpt}>, relay={relay}, "
                          f"delay=1.{rnd.randrange(10)}, delays=0.1/0/0.5/0.{rnd.randrange(10)}, dsn=2.0.0, "
                          f"status={status}\n")
            out.write(f"{stamp(now + 2)} mail postfix/qmgr[1650]: {queue}: removed\n")
            out.write(f"{stamp(now + 3)} mail postfix/smtpd[{pid}]: disconnect from {peer} ehlo=1 mail=1 rcpt=1 "
                      f"data=1 quit=1 commands=5\n")


def write_syslog(rnd, path, count):
    """The system log of two Linux servers, as rsyslog writes it: logins,
    cron jobs, services and kernel messages, over a week."""
    tally = Tally(["program", "logging device"], has_bytes=False)
    users = ["alice", "bob", "deploy"]
    programs = [("sshd", True, 30), ("CRON", True, 25), ("systemd", True, 20), ("kernel", False, 8),
                ("dhclient", True, 5), ("rsyslogd", False, 2), ("sudo", False, 10)]
    now = START
    with open(path, "w", newline="\n") as out:
        for _ in range(count):
            now += rnd.randrange(60, 2000)
            device = rnd.choices(["web1", "db1"], weights=[3, 2])[0]
            program, has_pid, _ = rnd.choices(programs, weights=[p[2] for p in programs])[0]
            pid = f"[{rnd.randrange(300, 32000)}]" if has_pid else ""
            if program == "sshd":
                who, address = rnd.choice(users), ip(rnd)
                message = rnd.choice([f"Accepted publickey for {who} from {address} port {rnd.randrange(30000, 60000)} ssh2",
                                      f"Failed password for invalid user admin from {address} port "
                                      f"{rnd.randrange(30000, 60000)} ssh2",
                                      f"pam_unix(sshd:session): session closed for user {who}"])
            elif program == "CRON":
                message = rnd.choice(["(root) CMD (   cd / && run-parts --report /etc/cron.hourly)",
                                      "(www-data) CMD (php /var/www/cron.php)",
                                      "pam_unix(cron:session): session opened for user root(uid=0) by (uid=0)"])
            elif program == "systemd":
                message = rnd.choice(["Starting Daily apt upgrade and clean activities...",
                                      "logrotate.service: Succeeded.", "Started Session 412 of user alice.",
                                      "Finished Rotate log files."])
            elif program == "kernel":
                message = f"[{rnd.randrange(10000, 999999)}.{rnd.randrange(1000000):06d}] " + rnd.choice(
                    ["UFW BLOCK IN=eth0 OUT= SRC=203.0.113.9 DST=10.0.0.5 PROTO=TCP DPT=23",
                     "EXT4-fs (sda1): re-mounted. Opts: errors=remount-ro",
                     "e1000e: eth0 NIC Link is Up 1000 Mbps Full Duplex"])
            elif program == "dhclient":
                message = "DHCPREQUEST for 10.0.0.5 on eth0 to 10.0.0.1 port 67"
            elif program == "sudo":
                message = f"   {rnd.choice(users)} : TTY=pts/0 ; PWD=/home ; USER=root ; COMMAND=/usr/bin/apt update"
            else:
                message = "[origin software=\"rsyslogd\"] rsyslogd was HUPed"
            out.write(f"{syslog_stamp(now)} {device} {program}{pid}: {message}\n")
            tally.add([program, device])
    return tally


APACHE_ERRORS = [
    ("core", "error", True, "AH00126", "Invalid URI in request GET /../../etc/passwd HTTP/1.1"),
    ("authz_core", "error", True, "AH01630", "client denied by server configuration: /var/www/html/private/"),
    ("core", "info", True, "AH00128", "File does not exist: /var/www/html/favicon.ico"),
    ("php", "error", True, None, "PHP Warning:  Undefined variable $page in /var/www/html/index.php on line 12"),
    ("ssl", "warn", False, "AH01909",
     "www.example.com:443:0 server certificate does NOT include an ID which matches the server name"),
    ("mpm_event", "notice", False, "AH00489", "Apache/2.4.62 (Debian) configured -- resuming normal operations"),
    ("core", "notice", False, "AH00094", "Command line: '/usr/sbin/apache2'"),
    ("proxy", "error", True, "AH00957", "http: attempt to connect to 127.0.0.1:8080 (127.0.0.1:8080) failed"),
]


def write_apache_error(rnd, path, count):
    """The error log of an Apache 2.4 web server over five weeks: requests
    refused or failed, with the client's address, and the server's own
    notices, without one."""
    tally = Tally(["module", "severity"], has_bytes=False)
    days = "Mon Tue Wed Thu Fri Sat Sun".split()
    now = START
    with open(path, "w", newline="\n") as out:
        for _ in range(count):
            now += rnd.randrange(600, 20000)
            module, severity, client, code, message = rnd.choices(
                APACHE_ERRORS, weights=[10, 14, 20, 12, 4, 3, 3, 6])[0]
            g = time.gmtime(now)
            stamp = (f"{days[g.tm_wday]} {MONTHS[g.tm_mon - 1]} {g.tm_mday:02d} {g.tm_hour:02d}:{g.tm_min:02d}:"
                     f"{g.tm_sec:02d}.{rnd.randrange(1000000):06d} {g.tm_year}")
            where = f" [client {ip(rnd)}:{rnd.randrange(30000, 60000)}]" if client else ""
            text = f"{code}: {message}" if code else message
            out.write(f"[{stamp}] [{module}:{severity}] [pid {rnd.randrange(800, 9000)}:tid "
                      f"{rnd.randrange(10**14, 10**15)}]{where} {text}\n")
            tally.add([module, severity])
    return tally


def main():
    rnd = random.Random(20261101)
    web = {"access_combined": write_combined(rnd, os.path.join(HERE, "access_combined.log")),
           "access_common": write_common(rnd, os.path.join(HERE, "access_common.log"), 400)}
    counter = os.path.join(HERE, "..", "..", "bench", "build", "count_log.py")
    for name, tally in web.items():
        # The benchmark's counter reads the same log: its hits, bytes and
        # hosts must agree with the count made while writing it.
        read = dict(line.split() for line in subprocess.run(
            [sys.executable, counter, os.path.join(HERE, name + ".log")], check=True, capture_output=True,
            text=True).stdout.splitlines())
        hosts = len(tally.values.pop("hostname"))
        assert (int(read["hits"]), int(read["bytes"]), int(read["hosts"])) == (tally.hits, tally.bytes, hosts), name
        more = [f"hosts {hosts}", f"page_items {len(tally.page_items)}", f"page_views {tally.page_views}",
                "skipped 0"]
        if hasattr(tally, "days"):
            more.append(f"days {tally.days}")
        tally.write(os.path.join(HERE, name + ".totals"), more)
    # Each of these has a generator of its own, so that changing one leaves
    # the others as they are; its count comes from its own generation.
    samples = [("iis_w3c.log", "iis_w3c.totals", lambda r, p: write_iis(r, p, 400, 250)),
               ("squid_access.log", "squid_access.totals", lambda r, p: write_squid(r, p, 400)),
               ("gnatbox_syslog.log", "gnatbox_syslog.totals", lambda r, p: write_gnatbox(r, p, 360)),
               ("webapp_requests.csv", "webapp_requests.totals", lambda r, p: write_csv(r, p, 400)),
               ("syslog", "syslog.totals", lambda r, p: write_syslog(r, p, 600)),
               ("apache_error.log", "apache_error.totals", lambda r, p: write_apache_error(r, p, 300))]
    for seed, (log, totals, write) in enumerate(samples):
        write(random.Random(20261102 + seed), os.path.join(HERE, log)).write(os.path.join(HERE, totals))
    write_postfix(random.Random(20261110), os.path.join(HERE, "postfix_maillog"), 80)
    return 0


if __name__ == "__main__":
    sys.exit(main())
