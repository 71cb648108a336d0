// loggen LINES OUTPUT [TAIL_LINES TAIL_OUTPUT]: writes LINES lines of an
// Apache combined access log to OUTPUT and, when asked, the TAIL_LINES lines
// that follow them to TAIL_OUTPUT (the same stream, so OUTPUT followed by
// TAIL_OUTPUT is exactly what 'loggen LINES+TAIL_LINES' would write).
//
// Deterministic: a fixed seed and no other input, so every run writes the
// same bytes.  The spreads follow what a busy site sees: visits of a few
// hits each, about 5 % of them from a host not seen before (so about 50,000
// distinct hosts per million lines), 20,000 pages with a long tail (Zipf),
// page views pulling in their images, style sheets and scripts, referrers
// from inside the site, from other sites and from search engines with their
// query words, current browsers and a few crawlers, and the usual status
// and size spreads.  Lines are in time order, one to a few per second.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// xoshiro256** seeded by splitmix64: fast and the same on every machine.
struct Random {
  uint64_t s[4];
  explicit Random(uint64_t seed) {
    for (uint64_t &v : s) {
      seed += 0x9e3779b97f4a7c15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      v = z ^ (z >> 31);
    }
  }
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t Next() {
    uint64_t result = Rotl(s[1] * 5, 7) * 9, t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
};

// Zipf-like choice of 0..n-1 from a cumulative table (binary search).
struct Zipf {
  std::vector<double> cumulative;
  Zipf(uint32_t n, double exponent) : cumulative(n) {
    double sum = 0;
    for (uint32_t i = 0; i < n; i++) cumulative[i] = sum += 1.0 / std::pow(i + 1.0, exponent);
    for (double &c : cumulative) c /= sum;
  }
  uint32_t Pick(Random &r) const {
    double u = r.Unit();
    uint32_t lo = 0, hi = static_cast<uint32_t>(cumulative.size()) - 1;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (cumulative[mid] < u)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
};

const char *const kSections[] = {"products", "support",   "docs",      "blog",    "news",  "shop",
                                 "about",    "downloads", "community", "careers", "press", "learn"};
const char *const kWords[] = {"linux",   "server",  "install", "guide",  "release", "notes",   "pricing",
                              "backup",  "network", "storage", "cloud",  "mobile",  "desktop", "security",
                              "update",  "faq",     "contact", "team",   "events",  "webinar", "partners",
                              "api",     "sdk",     "cli",     "config", "tuning",  "logs",    "reports",
                              "metrics", "alerts",  "billing", "login",  "account", "privacy", "terms"};
const char *const kResourceKinds[] = {"gif", "png", "jpg", "css", "js", "svg", "woff2", "ico"};

struct Page {
  std::string path;
  uint32_t size;   // bytes of a whole answer
  bool isPage;     // a page view (as opposed to an image or script)
  uint8_t embeds;  // resources fetched along with it
};

std::vector<Page> MakePages(uint32_t count) {
  Random r(0x5eed0001);
  std::vector<Page> pages;
  pages.reserve(count);
  pages.push_back({"/", 18000, true, 6});
  pages.push_back({"/favicon.ico", 1150, false, 0});
  pages.push_back({"/robots.txt", 120, false, 0});
  char buffer[256];
  for (uint32_t i = static_cast<uint32_t>(pages.size()); i < count; i++) {
    const char *section = kSections[r.Below(std::size(kSections))];
    const char *word = kWords[r.Below(std::size(kWords))];
    uint32_t kind = r.Below(100);
    if (kind < 55) {  // an HTML page, one or two levels deep
      if (r.Chance(0.5))
        std::snprintf(buffer, sizeof buffer, "/%s/%s-%u.html", section, word, i);
      else
        std::snprintf(buffer, sizeof buffer, "/%s/%s/%u.html", section, kWords[r.Below(std::size(kWords))],
                      i);
      pages.push_back({buffer, 4000 + r.Below(60000), true, static_cast<uint8_t>(r.Below(7))});
    } else if (kind < 62) {  // a script-made page
      std::snprintf(buffer, sizeof buffer, "/%s/%s%u.php", section, word, i);
      pages.push_back({buffer, 2000 + r.Below(30000), true, static_cast<uint8_t>(r.Below(5))});
    } else if (kind < 66) {  // a download
      std::snprintf(buffer, sizeof buffer, "/downloads/%s-%u.%u.tar.gz", word, i / 100, i % 100);
      pages.push_back({buffer, 200000 + r.Below(20000000), false, 0});
    } else {  // an image, style sheet, script or font
      const char *ext = kResourceKinds[r.Below(std::size(kResourceKinds) - 1)];
      std::snprintf(buffer, sizeof buffer, "/static/%s/%s%u.%s", section, word, i, ext);
      pages.push_back({buffer, 200 + r.Below(150000), false, 0});
    }
  }
  return pages;
}

const char *const kAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36 Edg/131.0.0.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 "
    "Safari/605.1.15",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
    "Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.1 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.6778.81 "
    "Mobile Safari/537.36",
    "Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.6723.107 "
    "Mobile Safari/537.36",
    "Mozilla/5.0 (iPad; CPU OS 17_7 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.6 "
    "Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
    "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)",
    "curl/8.5.0",
};
// Shares of the agents above, in per mille.
const uint32_t kAgentShares[] = {230, 90, 80, 60, 60, 40, 30, 20, 150, 110, 50, 20, 30, 15, 10, 5};

const char *const kSearchEngines[] = {
    "https://www.google.com/search?q=", "https://www.bing.com/search?q=",
    "https://duckduckgo.com/?q=",       "https://search.yahoo.com/search?p=",
    "https://www.ecosia.org/search?q=", "https://yandex.com/search/?text="};
const char *const kOtherSites[] = {"https://news.ycombinator.com/item?id=",
                                   "https://www.reddit.com/r/linux/comments/",
                                   "https://stackoverflow.com/questions/",
                                   "https://forum.example.org/thread/",
                                   "https://t.co/",
                                   "https://lwn.net/Articles/"};

const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Host number to address: a bijection of 32 bits, so distinct numbers give
// distinct addresses; one host in twenty-five speaks IPv6.
int FormatHost(uint32_t host, char *out) {
  uint32_t x = (host + 0x3c6ef372u) * 0x9e3779b1u;
  x ^= x >> 15;
  x *= 0x85ebca77u;
  x ^= x >> 13;
  if (host % 25 == 7) return std::sprintf(out, "2001:db8:%x:%x::%x", x >> 16, x & 0xffff, host % 251 + 1);
  return std::sprintf(out, "%u.%u.%u.%u", x >> 24, (x >> 16) & 255, (x >> 8) & 255, x & 255);
}

struct Clock {
  int64_t epoch;  // seconds since 1970, UTC
  char text[48] = {};
  int64_t textFor = -1;
  const char *Text() {
    if (textFor != epoch) {
      int64_t days = epoch / 86400, rest = epoch % 86400;
      // Civil date from days (Howard Hinnant's algorithm).
      int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
      int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
      int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1),
          month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
      int64_t year = yoe + era * 400 + (month <= 2);
      std::snprintf(text, sizeof text, "%02d/%s/%04lld:%02lld:%02lld:%02lld +0000", day, kMonths[month - 1],
                    static_cast<long long>(year), static_cast<long long>(rest / 3600),
                    static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
      textFor = epoch;
    }
    return text;
  }
};

struct Generator {
  Random r{20261215};
  std::vector<Page> pages = MakePages(20000);
  Zipf pagePick{20000, 1.05};
  Zipf returning{4096, 0.9};        // how far back a returning host was new
  std::vector<uint32_t> resources;  // indexes of non-page entries
  uint32_t hosts = 0;
  Clock clock{1793491200, {}};  // 1 Nov 2026 00:00:00 UTC
  // The visit being written.
  uint32_t host = 0, agent = 0, hitsLeft = 0, lastPage = 0;
  std::vector<uint32_t> pendingEmbeds;

  Generator() {
    for (uint32_t i = 0; i < pages.size(); i++)
      if (!pages[i].isPage) resources.push_back(i);
  }

  uint32_t PickAgent() {
    uint32_t u = r.Below(1000), sum = 0;
    for (uint32_t i = 0; i < std::size(kAgentShares); i++)
      if (u < (sum += kAgentShares[i])) return i;
    return 0;
  }

  void StartVisit() {
    // About 36 % of visits come from a new host; a visit averages 7 hits,
    // which gives the 5 % of distinct hosts among the lines.
    if (hosts == 0 || r.Chance(0.365)) {
      host = hosts++;
    } else {
      uint32_t back = returning.Pick(r) * (1 + hosts / 4096) + r.Below(1 + hosts / 4096);
      host = back < hosts ? hosts - 1 - back : r.Below(hosts);
    }
    agent = PickAgent();
    hitsLeft = 1 + r.Below(4);
    lastPage = UINT32_MAX;
    pendingEmbeds.clear();
  }

  void Referrer(std::string &out) {
    uint32_t kind = r.Below(100);
    if (lastPage != UINT32_MAX && kind < 60) {
      out += "https://www.example.com";
      out += pages[lastPage].path;
    } else if (kind < 72) {
      out += '-';
    } else if (kind < 92) {
      out += kSearchEngines[r.Below(std::size(kSearchEngines))];
      uint32_t words = 1 + r.Below(3);
      for (uint32_t w = 0; w < words; w++) {
        if (w) out += '+';
        out += kWords[r.Below(std::size(kWords))];
      }
    } else {
      out += kOtherSites[r.Below(std::size(kOtherSites))];
      out += std::to_string(1000 + r.Below(900000));
    }
  }

  void Line(std::string &out) {
    if (hitsLeft == 0 && pendingEmbeds.empty()) StartVisit();
    uint32_t page;
    bool embedded = !pendingEmbeds.empty();
    if (embedded) {
      page = pendingEmbeds.back();
      pendingEmbeds.pop_back();
    } else {
      page = pagePick.Pick(r);
      hitsLeft--;
    }
    const Page &p = pages[page];
    // Status and size.
    uint32_t u = r.Below(1000), status = 200;
    uint64_t size = p.size;
    bool sizeDash = false;
    if (u < 70) {
      status = 304, sizeDash = true;
    } else if (u < 110) {
      status = 404, size = 196 + r.Below(300);
    } else if (u < 125) {
      status = 301, size = 230 + r.Below(40);
    } else if (u < 133) {
      status = 302, sizeDash = r.Chance(0.5), size = 0;
    } else if (u < 138) {
      status = 206, size = 1 + r.Below(p.size);
    } else if (u < 141) {
      status = 403, size = 199;
    } else if (u < 143) {
      status = 500, size = 537;
    } else if (!p.isPage && p.size > 1000) {
      size = p.size;
    } else {
      size = p.size + r.Below(200);  // pages made per request vary a little
    }
    char hostText[64];
    FormatHost(host, hostText);
    out += hostText;
    out += " - - [";
    out += clock.Text();
    out += "] \"";
    out += r.Chance(0.03) && p.isPage ? "POST " : (r.Chance(0.005) ? "HEAD " : "GET ");
    out += p.path;
    out += r.Chance(0.3) ? " HTTP/2.0\" " : " HTTP/1.1\" ";
    out += std::to_string(status);
    out += ' ';
    if (sizeDash)
      out += '-';
    else
      out += std::to_string(size);
    out += " \"";
    if (embedded) {
      out += "https://www.example.com";
      out += pages[lastPage].path;
    } else {
      Referrer(out);
    }
    out += "\" \"";
    out += kAgents[agent];
    out += "\"\n";
    if (!embedded && p.isPage && status == 200) {
      lastPage = page;
      for (uint32_t e = 0; e < p.embeds; e++) pendingEmbeds.push_back(resources[r.Below(resources.size())]);
    }
    // One to a few lines a second.
    if (r.Below(3) == 0) clock.epoch += 1 + (r.Below(8) == 0);
  }
};

bool Write(Generator &g, uint64_t lines, const char *path) {
  FILE *out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return false;
  }
  std::string buffer;
  buffer.reserve(1 << 20);
  for (uint64_t i = 0; i < lines; i++) {
    g.Line(buffer);
    if (buffer.size() > (1 << 20) - 1024) {
      std::fwrite(buffer.data(), 1, buffer.size(), out);
      buffer.clear();
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), out);
  bool ok = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !ok) {
    std::perror(path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s LINES OUTPUT [TAIL_LINES TAIL_OUTPUT]\n", argv[0]);
    return 2;
  }
  Generator g;
  if (!Write(g, std::strtoull(argv[1], nullptr, 10), argv[2])) return 1;
  if (argc == 5 && !Write(g, std::strtoull(argv[3], nullptr, 10), argv[4])) return 1;
  return 0;
}
