// The profile wizard over real HTTP against the built-in server on
// 127.0.0.1, logged in as the administrator: the log-source page, and
// Next with the bundled Apache combined sample as its log, which shows
// the level-of-detail page, carrying the wizard file in its rfcf field;
// the whole road from the main menu's "Create New Profile" through the
// detected format, the proposed fields and views, the name and Save to the
// database's build and the statistics, whose overview has the sample's
// independently counted hits and page views.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "measure_labels.h"
#include "options_form.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

const std::string kSample = std::string(QUARVEL_SOURCE_DIR) + "/data/samples/access_combined.log";

// The sample's page views, counted from the log itself: every line whose
// page is not one of the file types that the profile's filters count as
// hits only (images, style sheets, scripts).
long PageViewsOfTheSample() {
  static const char *const hitOnly[] = {".jpeg", ".jpg", ".gif", ".ico",  ".png",
                                        ".css",  ".swf", ".js",  ".class"};
  std::ifstream in(kSample);
  std::string line;
  long views = 0;
  while (std::getline(in, line)) {
    const size_t request = line.find('"');
    std::istringstream words(line.substr(request + 1));
    std::string method, page;
    words >> method >> page;
    page = page.substr(0, page.find('?'));
    std::transform(page.begin(), page.end(), page.begin(), [](unsigned char c) { return std::tolower(c); });
    bool view = true;
    for (const char *type : hitOnly) view = view && !page.ends_with(type);
    views += view;
  }
  return views;
}

// The value of the hidden field name of a page ("" when it has none).
std::string Hidden(const std::string &body, const std::string &name) {
  std::string marker = "name=\"" + name + "\" value=\"";
  std::string::size_type at = body.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  return body.substr(at, body.find('"', at) - at);
}

std::string FormEncoded(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// What the browser sends from the wizard page's form (no button).
e2e_options::Form WizardForm(const std::string &body) {
  return e2e_options::FormOf(body, "mainform");
}

// The wizard's profiles: its proposal as it comes, with hits counted too
// (the images' hits on their folders only), and every box.
struct WizardProfile {
  const char *name;
  bool everyBox, countHits;
};
constexpr WizardProfile kWizardProfiles[] = {
    {"proposed", false, false}, {"proposed with hits", false, true}, {"every box", true, true}};

class ProfileWizardTest : public AuthServerTest {
 protected:
  void BeforeStart() override { test_files::WriteFile(info + "AdminPassword", kSecretDigest); }

  // The wizard's profiles (its proposal, with and without hits, and every
  // box ticked) built from the repeated-values log on the single road,
  // with extraFilters before the wizard's worm filter: every view's
  // exported table (the session views' among them) and the database
  // checker's totals.  profiles: how many of the wizard's profiles, from
  // the first.
  std::string ExportsOfRepeatedValues(const std::string &extraFilters,
                                      size_t profiles = std::size(kWizardProfiles));
  // The profiles the wizard wrote for it, by name.
  std::map<std::string, std::string> wizardProfiles;

  // The form a page's Next button sends: the page's own hidden fields and
  // the steering fields given.
  std::string NextForm(const Page &from, const std::string &more = "") {
    return "cgionly_formtoken=" + Hidden(from.body, "cgionly_formtoken") +
           "&rfcf=" + FormEncoded(Hidden(from.body, "rfcf")) + "&i=" + Hidden(from.body, "i") +
           "&ip=" + Hidden(from.body, "ip") + "&cgionly_next=Next" + more;
  }

  // From the main menu's "Create New Profile" with the sample as the log,
  // through its detected format and the proposed measures with hits
  // counted too (or every box of the page ticked), to the name page.
  // countHits false: the measures as proposed.
  Page WalkToTheNamePage(const std::string &token, CookieJar &admin, bool everyBox = false,
                         bool countHits = true) {
    using e2e_options::Body;
    using e2e_options::With;
    // "Create New Profile" on the main menu: where is the log?
    Page source = Post(
        "cgionly_adminmenuoption=createconfig&cgionly_scriptsubmit=true&cgionly_formtoken=" + token, &admin);
    EXPECT_TRUE(Has(source.body, "name=\"treevar_logsource_pathname_0\"")) << source.body.substr(0, 3000);
    // Next with the sample: its format is detected, so the level-of-detail
    // page follows, and the wizard file holds the format and its fields.
    Page structure = Post(Body(With(With(WizardForm(source.body), "treevar_logsource_pathname_0", kSample),
                                    "cgionly_next", "Next")),
                          &admin);
    EXPECT_EQ(Hidden(structure.body, "ip"), "structure") << structure.body.substr(0, 3000);
    const std::string wizard = test_files::ReadFile(info + Hidden(structure.body, "rfcf"));
    EXPECT_TRUE(Has(wizard, "lff \"Apache/NCSA Combined Log Format\"")) << wizard;
    EXPECT_TRUE(Has(wizard, "lfi\n  standard\n")) << wizard;
    EXPECT_TRUE(Has(wizard, kSample)) << wizard;

    // The proposed measures, and hits counted too; Next: the name page.
    e2e_options::Form measures = WizardForm(structure.body);
    EXPECT_EQ(e2e_options::ValueOf(measures, "cpv"), "t") << "page views are proposed";
    if (countHits) measures = With(measures, "ch", "t");
    if (everyBox) {
      // The measures, the date/time cross-referenced with every field,
      // individual hosts, the 404 view and sessions.
      for (const char *box :
           {"cb", "cv", "cgionly_xref_datetime", "cgionly_track_individual_hosts", "cgionly_404s", "tsi"}) {
        EXPECT_TRUE(Has(structure.body, std::string("name=\"") + box + "\" type=\"checkbox\"") ||
                    Has(structure.body, std::string("type=\"checkbox\" name=\"") + box + "\""))
            << box << " is a box of the page";
        measures = With(measures, box, "t");
      }
    }
    Page name = Post(Body(With(measures, "cgionly_next", "Next")), &admin);
    EXPECT_EQ(Hidden(name.body, "ip"), "configname") << name.body.substr(0, 3000);
    return name;
  }

  // The profile "every box" saved from the name page of the road with
  // every box ticked; its path.
  std::string SaveEveryBoxProfile(const std::string &token, CookieJar &admin) {
    return SaveProfile(token, admin, "every box", true, true);
  }
  // The profile of that name saved from the name page of the road with
  // every box ticked or the page as proposed, hits counted or not; its
  // path.
  std::string SaveProfile(const std::string &token, CookieJar &admin, const std::string &profile,
                          bool everyBox, bool countHits) {
    using e2e_options::Body;
    using e2e_options::With;
    Page name = WalkToTheNamePage(token, admin, everyBox, countHits);
    Post(Body(With(With(WizardForm(name.body), "cn", profile), "save", "Save")), &admin);
    return info + "Configs/" + profile;
  }
  // The wizard's profile saved (at saved) reading log instead of the
  // sample; its text.
  std::string SaveProfileOf(const std::string &token, CookieJar &admin, const WizardProfile &wizardProfile,
                            const std::string &log, std::string &saved) {
    saved = SaveProfile(token, admin, wizardProfile.name, wizardProfile.everyBox, wizardProfile.countHits);
    if (!std::filesystem::exists(saved)) return "";
    std::string profile = test_files::ReadFile(saved);
    for (size_t at; (at = profile.find(kSample)) != std::string::npos;) profile.replace(at, kSample.size(), log);
    return profile;
  }

  // The wizard's profile (as proposed, or every box ticked) saved, built,
  // and every view of it served live: no two measures share a label.
  void ExpectEveryViewNamesEachMeasureOnce(bool everyBox) {
    using e2e_options::Body;
    using e2e_options::With;
    CookieJar admin;
    const std::string token = AdministratorToken(admin);
    Page name = WalkToTheNamePage(token, admin, everyBox);
    Post(Body(With(With(WizardForm(name.body), "cn", "wizard"), "save", "Save")), &admin);
    const std::string profile = test_files::ReadFile(info + "Configs/wizard");
    ASSERT_TRUE(Has(profile, "view_info")) << profile;
    e2e_info::RunResult build = e2e_info::RunQuarvel(
        QUARVEL_EXE, {"-rfcf", "wizard", "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
    e2e_labels::ExpectEveryViewNamesEachMeasureOnce(profile, [&](long view) {
      return Request("/?rfcf+wizard+cm+vs+asv+" + std::to_string(view), "", &admin).body;
    });
  }
};

TEST_F(ProfileWizardTest, NoTwoMeasuresShareALabelOnAnyViewOfTheProposedProfile) {
  ExpectEveryViewNamesEachMeasureOnce(false);
}

TEST_F(ProfileWizardTest, NoTwoMeasuresShareALabelOnAnyViewOfTheEveryBoxProfile) {
  ExpectEveryViewNamesEachMeasureOnce(true);
}

TEST_F(ProfileWizardTest, CreatingAProfileWalksFromTheLogToItsName) {
  // Without a login, the wizard gives the login page and writes nothing.
  Page anonymous = Request("/?i+createconfig+ip+lp");
  EXPECT_TRUE(IsLoginPage(anonymous.body)) << anonymous.body;
  EXPECT_FALSE(std::filesystem::exists(info + "TempConfigs"));

  CookieJar admin;
  Page login = LogIn("primary_owner", "secret", &admin);
  ASSERT_FALSE(IsLoginPage(login.body)) << login.body;

  // Where is the log data?  One empty local source to fill in.
  Page source = Request("/?i+createconfig+ip+lp", "", &admin);
  EXPECT_TRUE(Has(source.body, "Where is the log data?")) << source.body;
  EXPECT_TRUE(Has(source.body, "name=\"duplicate this log source (0)\""));
  EXPECT_TRUE(Has(source.body, "Tell Quarvel where your log files are"));
  EXPECT_TRUE(Has(source.body, "name=\"cgionly_dontautodetect\""));
  EXPECT_EQ(Hidden(source.body, "ip"), "lp");
  EXPECT_EQ(Hidden(source.body, "rfcf").rfind("TempConfigs/", 0), 0u) << source.body;

  // Next on the log-source page with the sample as the log: the
  // level-of-detail page, whose wizard file holds the log source.
  Page structure = Post(NextForm(source, "&treevar_logsource_pathname_0=" + FormEncoded(kSample)), &admin);
  EXPECT_TRUE(Has(structure.body, "Please choose the level of detail")) << structure.body;
  EXPECT_EQ(Hidden(structure.body, "ip"), "structure");
  const std::string wizard = test_files::ReadFile(info + Hidden(structure.body, "rfcf"));
  EXPECT_TRUE(Has(wizard, kSample)) << wizard;
  // The format detected on the way (the file names options by their
  // shortcuts).
  EXPECT_TRUE(Has(wizard, "lff \"Apache/NCSA Combined Log Format\"")) << wizard;
}

TEST_F(ProfileWizardTest, TheWholeRoadFromTheMainMenuToTheStatistics) {
  using e2e_options::Body;
  using e2e_options::With;
  CookieJar admin;
  const std::string token = AdministratorToken(admin);

  Page name = WalkToTheNamePage(token, admin);

  // Save under a name of its own: the new profile's page.
  Page saved = Post(Body(With(With(WizardForm(name.body), "cn", "wizard site"), "save", "Save")), &admin);
  EXPECT_TRUE(Has(saved.body, "name=\"cgionly_configmenuoption\"")) << saved.body.substr(0, 3000);
  ASSERT_TRUE(std::filesystem::exists(info + "Configs/wizard site"));
  const std::string profile = test_files::ReadFile(info + "Configs/wizard site");
  for (const char *part :
       {"log_file_format \"Apache/NCSA Combined Log Format\"", "log_field_info", "database_field_info",
        "view_info", "\"Overview\"", "count_hits true", "count_page_views true"})
    EXPECT_TRUE(Has(profile, part)) << part << "\n" << profile;
  EXPECT_TRUE(Has(profile, kSample)) << profile;

  // Build the database from the profile's page.
  Page built = FollowProgress(
      Post(
          "rfcf=wizard+site&cgionly_configmenuoption=rebuilddb&cgionly_scriptsubmit=true&cgionly_formtoken=" +
              token,
          &admin),
      &admin);
  const std::map<std::string, long> totals = e2e_info::SampleTotals("access_combined.totals");
  EXPECT_TRUE(Has(built.body, e2e_info::WithThousands(totals.at("hits")) + " entries accepted"))
      << built.body.substr(0, 3000);
  EXPECT_TRUE(std::filesystem::exists(info + "Databases/wizard site/config"));

  // The statistics: the overview has the sample's hits and page views.
  Page statistics = Post("rfcf=wizard+site&cgionly_viewstats=View&cgionly_formtoken=" + token, &admin);
  EXPECT_EQ(e2e_statistics::OverviewFigure(statistics.body, "Total hits"), std::to_string(totals.at("hits")))
      << statistics.body;
  EXPECT_EQ(e2e_statistics::OverviewFigure(statistics.body, "Total page views"),
            std::to_string(PageViewsOfTheSample()));
}

// An IIS log whose fields change part-way, as IIS writes it when its
// logged fields are changed: a second header block, long after the lines
// the format is detected on, adds sc-bytes.  The wizard's profile has the
// fields of both blocks and counts the bytes of the later lines.
TEST_F(ProfileWizardTest, AW3CLogWhoseLaterFieldsBlockAddsBytesGetsItsBandwidthCounted) {
  using e2e_options::Body;
  using e2e_options::With;
  const char *header =
      "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2026-11-0%d 00:00:00\n";
  auto block = [&](int day) {
    char text[200];
    std::snprintf(text, sizeof text, header, day);
    return std::string(text);
  };
  std::string log = block(1) + "#Fields: date time c-ip cs-method cs-uri-stem sc-status\n";
  for (int i = 0; i < 150; i++)
    log += "2026-11-01 10:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) + " 10.0.0." +
           std::to_string(1 + i % 7) + " GET /page" + std::to_string(i % 9) + ".html 200\n";
  log += block(2) + "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes cs-bytes\n";
  const long sizes[] = {1000, 2500, 4000, 700, 300};
  for (long size : sizes)
    log += "2026-11-02 08:00:00 10.0.0.9 GET /late.html 200 " + std::to_string(size) + " 310\n";
  test_files::TempDir logs;
  const std::string path = logs.File("u_ex261101.log");
  test_files::WriteFile(path, log);

  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page source = Post(
      "cgionly_adminmenuoption=createconfig&cgionly_scriptsubmit=true&cgionly_formtoken=" + token, &admin);
  Page structure = Post(
      Body(With(With(WizardForm(source.body), "treevar_logsource_pathname_0", path), "cgionly_next", "Next")),
      &admin);
  ASSERT_EQ(Hidden(structure.body, "ip"), "structure") << structure.body.substr(0, 3000);
  EXPECT_TRUE(Has(test_files::ReadFile(info + Hidden(structure.body, "rfcf")),
                  "lff \"IIS Extended (W3C) Web Server Log Format\""));
  // The level of detail as the page proposes it, bandwidth ticked.
  Page name = Post(Body(With(With(WizardForm(structure.body), "cb", "t"), "cgionly_next", "Next")), &admin);
  ASSERT_EQ(Hidden(name.body, "ip"), "configname") << name.body.substr(0, 3000);
  Post(Body(With(With(WizardForm(name.body), "cn", "iis site"), "save", "Save")), &admin);
  const std::string profile = test_files::ReadFile(info + "Configs/iis site");
  EXPECT_TRUE(Has(profile, "\"sc-bytes\" \"size\" 7 0")) << profile;
  EXPECT_TRUE(Has(profile, "count_bandwidth true")) << profile;

  Page built = FollowProgress(
      Post("rfcf=iis+site&cgionly_configmenuoption=rebuilddb&cgionly_scriptsubmit=true&cgionly_formtoken=" +
               token,
           &admin),
      &admin);
  EXPECT_TRUE(Has(built.body, "155 entries accepted")) << built.body.substr(0, 3000);
  Page statistics = Post("rfcf=iis+site&cgionly_viewstats=View&cgionly_formtoken=" + token, &admin);
  EXPECT_EQ(e2e_statistics::OverviewFigure(statistics.body, "Total page views"), "155") << statistics.body;
  EXPECT_EQ(e2e_statistics::OverviewFigure(statistics.body, "Total bytes transferred"), "8.30k")
      << statistics.body;
}

TEST_F(ProfileWizardTest, TheNamePageSubmittedWithoutAButtonSavesTheProfile) {
  // A browser that submits the form by the Enter key of the name field
  // without sending a button: leaving the last page saves as Save does.
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page name = WalkToTheNamePage(token, admin);
  ASSERT_EQ(Hidden(name.body, "ip"), "configname") << name.body.substr(0, 3000);
  Page saved =
      Post(e2e_options::Body(e2e_options::With(WizardForm(name.body), "cn", "entered site")), &admin);
  EXPECT_TRUE(Has(saved.body, "name=\"cgionly_configmenuoption\"")) << saved.body.substr(0, 3000);
  EXPECT_FALSE(Has(saved.body, "not available")) << saved.body.substr(0, 3000);
  ASSERT_TRUE(std::filesystem::exists(info + "Configs/entered site"));
  EXPECT_TRUE(Has(test_files::ReadFile(info + "Configs/entered site"), kSample));
}

// The profile the wizard makes with every box of its structure page ticked
// (visitors, sessions, the date/time cross-referenced with every field,
// individual hosts) builds the same database on the single-threaded road,
// on the multithreaded road with the default counts, and with 1 to 4
// threads of each kind and a small entry pool: the same entries with the
// same visitor totals (the checker's sorted listing), the same items and
// the same session records, file for file; and so does the update that
// reads the lines appended to its log since, merging their visitors and
// sessions into those of the database.
TEST_F(ProfileWizardTest, TheEveryBoxProfileBuildsOneDatabaseOnEveryRoad) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string saved = SaveEveryBoxProfile(token, admin);
  ASSERT_TRUE(std::filesystem::exists(saved));
  const std::string profile = test_files::ReadFile(saved);
  for (const char *part : {"count_visitors true", "track_session_information true", "\"hostname\" 99 99",
                           "page date/time \"server response\" xref_group_end"})
    ASSERT_TRUE(Has(profile, part)) << part << "\n" << profile;

  // The profile reads a copy of the sample: its first 900 lines for the
  // build, the rest appended for the update.
  const std::string sample = test_files::ReadFile(kSample);
  size_t cut = 0;
  for (int line = 0; line < 900; line++) cut = sample.find('\n', cut) + 1;
  ASSERT_LT(cut, sample.size());
  const std::string log = info + "every box.log";
  std::string copied = profile;
  for (size_t at; (at = copied.find(kSample)) != std::string::npos;) copied.replace(at, kSample.size(), log);
  ASSERT_NE(copied, profile);

  // Everything of the database but its segments (whose slots follow the
  // order of the chunks merged) and the note of its last operation, after
  // the build and after the update.
  using Files = std::map<std::string, std::string>;
  auto files = [&]() {
    Files files;
    const std::filesystem::path database = info + "Databases/every box";
    files["entries"] = e2e_info::RunQuarvel(QUARVEL_DBCHECK, {"--entries", database.string()}).output;
    for (const auto &file : std::filesystem::recursive_directory_iterator(database)) {
      const std::string relative = std::filesystem::relative(file.path(), database).string();
      if (file.is_regular_file() && relative != "lastoperation" && relative.rfind("hits_", 0) != 0)
        files[relative] = test_files::ReadFile(file.path().string());
    }
    return files;
  };
  auto build = [&](const std::string &options) {
    test_files::WriteFile(saved, copied + options);
    test_files::WriteFile(log, sample.substr(0, cut));
    std::filesystem::remove_all(info + "Databases/every box");
    std::pair<Files, Files> built;
    for (const char *command : {"create_database", "update_database"}) {
      e2e_info::RunResult run = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "every box", "-cm", command},
                                                     {{"LOGANALYSISINFODIR", info}});
      EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
      if (std::string(command) == "create_database") {
        built.first = files();
        test_files::WriteFile(log, sample);
      } else {
        built.second = files();
      }
    }
    return built;
  };
  const auto [single, singleUpdated] = build("multithread_log_reading false\n");
  for (const Files *database : {&single, &singleUpdated}) {
    ASSERT_NE(database->at("entries").find("\nOK\n"), std::string::npos) << database->at("entries");
    ASSERT_NE(database->at("entries").find(", visitors "), std::string::npos);
    size_t sessionFiles = 0;
    for (const auto &[file, bytes] : *database) sessionFiles += file.rfind("RawSessionData/", 0) == 0;
    EXPECT_GT(sessionFiles, 0u);
  }
  EXPECT_NE(singleUpdated.at("entries"), single.at("entries")) << "the update added the appended lines";
  std::vector<std::string> roads = {"multithread_log_reading true\n"};
  for (int threads = 1; threads <= 4; threads++) {
    const std::string count = std::to_string(threads);
    roads.push_back("multithread_log_reading true\nlog_entry_pool_size 16\nlog_parsing_threads " + count +
                    "\nlog_filtering_threads " + count + "\ndatabase_feeding_threads " + count +
                    "\ndatabase_consolidating_threads " + count + "\n");
  }
  for (const std::string &road : roads) {
    SCOPED_TRACE(road);
    const auto [multi, multiUpdated] = build(road);
    for (const auto &[theirs, ours, when] :
         {std::tuple(&multi, &single, "built"), std::tuple(&multiUpdated, &singleUpdated, "updated")}) {
      SCOPED_TRACE(when);
      EXPECT_EQ(theirs->size(), ours->size());
      for (const auto &[file, bytes] : *ours) {
        auto other = theirs->find(file);
        ASSERT_NE(other, theirs->end()) << file << " is missing";
        EXPECT_TRUE(other->second == bytes) << file << " differs from the single-threaded road's";
      }
    }
  }
  // The update holds the entries (with their visitor totals) of a build of
  // the whole log, with the profile as the wizard saved it.
  test_files::WriteFile(saved, copied);
  test_files::WriteFile(log, sample);
  std::filesystem::remove_all(info + "Databases/every box");
  e2e_info::RunResult whole = e2e_info::RunQuarvel(
      QUARVEL_EXE, {"-rfcf", "every box", "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
  ASSERT_EQ(whole.status, 0) << whole.output;
  EXPECT_EQ(files().at("entries"), singleUpdated.at("entries"));
}

// The cross-reference groups of a profile, as its lines give them.
std::vector<std::string> XrefGroups(const std::string &profile) {
  std::vector<std::string> groups;
  for (const std::string &line : test_files::Lines(profile))
    if (line.ends_with("xref_group_end")) groups.push_back(line);
  return groups;
}

// Leaving the options page's cross-reference tab rewrites the groups only
// when its boxes were changed: the every-box profile's groups (nested and
// overlapping ones among them) stay as the wizard wrote them over a walk
// through the database tabs; a box unticked writes groups in which every
// pair is one ticked on the tab, each group's fields in the tab's order.
TEST_F(ProfileWizardTest, LeavingTheCrossReferenceTabKeepsTheGroupsUnlessABoxChanged) {
  using e2e_options::Body;
  using e2e_options::FormOf;
  using e2e_options::TabClick;
  using e2e_options::With;
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string saved = SaveEveryBoxProfile(token, admin);
  const std::vector<std::string> groups = XrefGroups(test_files::ReadFile(saved));
  ASSERT_EQ(groups.size(), 19u) << test_files::ReadFile(saved);

  Page page = Post(e2e_options::OptionsButton("every box", token), &admin);
  for (const char *tab : {"logfield", "xrefs", "structure", "xrefs"}) {
    SCOPED_TRACE(tab);
    page = Post(Body(TabClick(FormOf(page.body), tab)), &admin);
    ASSERT_TRUE(Has(page.body, std::string("name=\"ac\" value=\"") + tab + "\""))
        << page.body.substr(0, 3000);
    EXPECT_EQ(XrefGroups(test_files::ReadFile(saved)), groups);
  }

  // One box unticked: the pair goes, and the groups hold just the pairs
  // ticked, in the order of the tab's columns.
  const e2e_options::Form shown = FormOf(page.body);
  std::set<std::pair<long, long>> ticked;
  const std::regex pair("^xref(\\d+)x(\\d+)$");
  // (a box submits only when ticked)
  for (const e2e_options::Field &field : shown) {
    std::smatch m;
    if (std::regex_match(field.name, m, pair) && m[1] != m[2])
      ticked.insert({std::stol(m[1]), std::stol(m[2])});
  }
  ASSERT_FALSE(ticked.empty()) << page.body.substr(0, 3000);
  const auto dropped = *ticked.rbegin();
  ticked.erase(dropped);
  e2e_options::Form changed;
  for (const e2e_options::Field &field : shown)
    if (field.name != "xref" + std::to_string(dropped.first) + "x" + std::to_string(dropped.second))
      changed.push_back(field);
  page = Post(Body(TabClick(changed, "structure")), &admin);
  const std::string profile = test_files::ReadFile(saved);
  const std::vector<std::string> regrouped = XrefGroups(profile);
  EXPECT_NE(regrouped, groups);
  // The fields of the groups by number, in the order of the profile's
  // database fields.
  std::vector<std::string> fields;
  {
    bool inside = false;
    for (const std::string &line : test_files::Lines(profile)) {
      if (line == "database_field_info")
        inside = true;
      else if (inside && line == "  field_end")
        break;
      else if (inside && line.rfind("  \"", 0) == 0)
        fields.push_back(line.substr(3, line.find('"', 3) - 3));
    }
  }
  std::set<std::pair<long, long>> covered;
  for (const std::string &group : regrouped) {
    SCOPED_TRACE(group);
    std::vector<long> numbers;
    std::string rest = group.substr(0, group.size() - std::string("xref_group_end").size());
    // Each word (quoted or plain) of the group line names a field.
    const std::regex word("\"([^\"]*)\"|(\\S+)");
    for (std::sregex_iterator m(rest.begin(), rest.end(), word), end; m != end; ++m) {
      const std::string text = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
      const auto at = std::find(fields.begin(), fields.end(), text);
      ASSERT_NE(at, fields.end()) << text;
      numbers.push_back(at - fields.begin());
    }
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    for (size_t a = 0; a < numbers.size(); a++)
      for (size_t b = a + 1; b < numbers.size(); b++) {
        EXPECT_TRUE(ticked.count({numbers[a], numbers[b]})) << numbers[a] << "x" << numbers[b];
        covered.insert({numbers[a], numbers[b]});
      }
  }
  EXPECT_EQ(covered, ticked);
}

// The value cells of a page's tables (the figures of their rows, totals
// and averages), in order.
std::vector<std::string> ValueCells(const std::string &page) {
  static const std::regex cell("align=\"right\"><font[^>]*>([^<]*)</font></td>");
  std::vector<std::string> cells;
  for (std::sregex_iterator it(page.begin(), page.end(), cell), end; it != end; ++it)
    cells.push_back((*it)[1]);
  return cells;
}

// The first 20 hexadecimal digits of the MD5 digest of text.
std::string Md5Prefix(const std::string &text) {
  e2e_info::RunResult run =
      e2e_info::RunProgram("/bin/sh", {"-c", "printf %s \"$0\" | md5sum", text}, {}, false, "");
  return run.output.substr(0, 20);
}

// The static export of the profile the wizard makes with every box ticked,
// its sessions over their memory cap: each view that is no session report
// is written as the same view served live shows it (its table figures, and
// no "Too Many Sessions" box); the session reports, which cannot be drawn
// within the cap, are named at the end, and the export fails.
TEST_F(ProfileWizardTest, TheStaticExportOfTheEveryBoxProfileIsItsLivePages) {
  CookieJar admin;
  const std::string saved = SaveEveryBoxProfile(AdministratorToken(admin), admin);
  ASSERT_TRUE(std::filesystem::exists(saved));
  // The tables of static pages show as many rows as those served live, and
  // the sessions need more than a kilobyte.
  std::string profile =
      std::regex_replace(test_files::ReadFile(saved), std::regex(" (\\d+) (\\d+) (\\d+) collapsed \n"),
                         " $1 $1 $3 collapsed \n");
  test_files::WriteFile(saved, profile + "maximum_session_memory_usage 1\n");
  const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", info}};
  e2e_info::RunResult build =
      e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "every box", "-cm", "create_database"}, env);
  ASSERT_EQ(build.status, 0) << build.output;
  const std::string out = info + "static";
  e2e_info::RunResult exported = e2e_info::RunQuarvel(
      QUARVEL_EXE, {"-rfcf", "every box", "-cm", "generate_html_files", "-ghtd", out}, env);
  EXPECT_EQ(exported.status, 1) << exported.output;
  EXPECT_NE(exported.output.find("could not be drawn"), std::string::npos) << exported.output;

  // The views, in order, each with whether a subview of it is a session
  // report; and the page files of the unfiltered pages.
  std::vector<std::pair<std::string, bool>> views;
  static const std::regex line("\n  \"([^\"]+)\"\n|\n    \"[^\"]*\" \"([^\"]+)\"");
  static const std::regex sessionType(
      "sessions_summary|sessions|session_paths|session_page_paths|entry_pages|exit_pages|time_per_page|"
      "session_visitors");
  const std::string viewInfo = profile.substr(profile.find("\nview_info\n"));
  for (std::sregex_iterator it(viewInfo.begin(), viewInfo.end(), line), end; it != end; ++it) {
    if ((*it)[1].matched)
      views.push_back({(*it)[1], false});
    else if (!views.empty() && std::regex_match((*it)[2].str(), sessionType))
      views.back().second = true;
  }
  ASSERT_GT(views.size(), 30u);
  std::map<std::string, std::string> files;
  for (const auto &file : std::filesystem::recursive_directory_iterator(out))
    if (file.path().extension() == ".html") files[file.path().stem().string()] = file.path().string();
  size_t compared = 0;
  size_t named = 0;
  for (size_t n = 0; n < views.size(); n++) {
    const auto &[viewName, session] = views[n];
    SCOPED_TRACE(viewName);
    Page live = Request("/?rfcf+%22every%20box%22+cm+vs+asv+" + std::to_string(n), "", &admin);
    auto file = files.find(Md5Prefix("nofilters/" + std::to_string(n)));
    // A view whose sessions are over the cap has a static page that says
    // why it was not drawn; the live one shows the box (a view of the
    // paths through a page asks for a page first, and needs no sessions
    // for that).
    const bool notDrawn = exported.output.find("\"" + viewName + "\": ") != std::string::npos;
    EXPECT_EQ(Has(live.body, "Too Many Sessions"), notDrawn);
    if (notDrawn) {
      EXPECT_TRUE(session) << exported.output;
      EXPECT_NE(file, files.end());
      if (file != files.end()) {
        EXPECT_TRUE(Has(test_files::ReadFile(file->second), "could not be drawn for these static pages"));
      }
      named++;
      continue;
    }
    if (file == files.end()) continue;
    const std::string page = test_files::ReadFile(file->second);
    EXPECT_FALSE(Has(page, "Too Many Sessions")) << page.substr(0, 3000);
    EXPECT_EQ(ValueCells(page), ValueCells(live.body));
    compared++;
  }
  EXPECT_GT(compared, 20u);
  EXPECT_GT(named, 5u);
  // Every link of every page leads to a file of the tree.
  const std::regex href("<a href=\"?([^\" >]+)");
  size_t links = 0;
  std::vector<std::string> broken;
  for (const auto &[stem, path] : files) {
    const std::string text = test_files::ReadFile(path);
    const std::filesystem::path base = std::filesystem::path(path).parent_path();
    for (std::sregex_iterator m(text.begin(), text.end(), href), end; m != end; ++m) {
      const std::string link = (*m)[1].str();
      // (the credit's link leaves the tree)
      if (link.rfind("JavaScript:", 0) == 0 || link[0] == '#' || link.find("://") != std::string::npos)
        continue;
      links++;
      if (!std::filesystem::exists(base / link)) broken.push_back(path.substr(out.size()) + " -> " + link);
    }
  }
  EXPECT_GT(links, 1000u);
  EXPECT_EQ(broken.size(), 0u) << "first: " << (broken.empty() ? "" : broken.front());
}

// Saving under the name of a profile that exists asks first and changes
// nothing; only the confirmed save replaces the profile and erases the old
// database.
TEST_F(ProfileWizardTest, SavingOverAnExistingProfileAsksFirst) {
  using e2e_options::Body;
  using e2e_options::With;
  // "taken": the sample's profile with its database built in the default
  // place of that name.
  std::filesystem::create_directories(info + "Configs");
  const std::string old = e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info);
  test_files::WriteFile(info + "Configs/taken", old);
  e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "taken", "-cm", "create_database"},
                                                   {{"LOGANALYSISINFODIR", info}});
  ASSERT_EQ(build.status, 0) << build.output;
  ASSERT_TRUE(std::filesystem::exists(info + "Databases/taken/config"));
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page name = WalkToTheNamePage(token, admin);
  ASSERT_EQ(Hidden(name.body, "ip"), "configname") << name.body.substr(0, 3000);

  Page asked = Post(Body(With(With(WizardForm(name.body), "cn", "taken"), "save", "Save")), &admin);
  EXPECT_TRUE(Has(asked.body, "Replace the existing profile?")) << asked.body.substr(0, 3000);
  EXPECT_TRUE(Has(asked.body, "name=\"cgionly_overwriteconfirmed\" value=\"taken\"")) << asked.body;
  EXPECT_EQ(test_files::ReadFile(info + "Configs/taken"), old);
  EXPECT_TRUE(std::filesystem::exists(info + "Databases/taken/config"));

  Page replaced = Post(
      Body(With(e2e_options::FormOf(asked.body, "replaceform"), "cgionly_replace", "Replace it")), &admin);
  EXPECT_TRUE(Has(replaced.body, "name=\"cgionly_configmenuoption\"")) << replaced.body.substr(0, 3000);
  EXPECT_TRUE(Has(test_files::ReadFile(info + "Configs/taken"), kSample));
  EXPECT_FALSE(std::filesystem::exists(info + "Databases/taken/config"));
}

// The number of views in the profile's view list.
long ViewCount(const std::string &profile) {
  return static_cast<long>(e2e_info::ProfileViewNames(profile).size());
}

// A log whose lines repeat their fields, change one field at a time, and
// change a field's case or encoding only: each line is a row of the table
// (host, user, time, request, status, referrer, agent), set against the
// line before it or two before it.  Whatever the road remembers of a text
// (derived values, item numbers, walks, the keys of the line before) must
// give every line its own values.
const char *const kRepeatedValuesLog[] = {
    // The same line three times, then once more after another.
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // The host alone changes: another number, a name, the name in capitals,
    // back.
    R"L(10.1.2.4 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(dsl-7.pool.example.de - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(DSL-7.POOL.EXAMPLE.DE - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(dsl-7.pool.example.fr - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // The user alone.
    R"L(10.1.2.3 - alice [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - Alice [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // The time alone: the next second, the next hour, the next day, the
    // next month, back.
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:01 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:11:00:01 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [02/Dec/2026:11:00:01 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [02/Jan/2027:11:00:01 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // The page alone: its case, an escape of one of its letters, another
    // folder, a query, an image (a hit, no page view), back.
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/Red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/r%65d.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/SHOES/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html?size=42 HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.gif HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.GIF HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // A worm's page alone (its page becomes "(worm)"): its case, an escape
    // of one of its letters, a worm's text without its "?", two worms' texts
    // in one page (the last one named wins), back.
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /scripts/root.exe?/c+dir HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /SCRIPTS/ROOT.EXE?/c+dir HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /scripts/root%2Eexe?/c+dir HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /scripts/root.exe?/c+dir HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /default.ida?NNNN HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /default.ida HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /Default.ida?NNNN HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /default.ida?NNNN HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /scripts/root.exe?/c+dir/default.ida?x HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // The status alone.
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 404 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // The referrer alone: the phrase's case, its blank escaped, another
    // engine, another site, none, back.
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=Red+Shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red%20shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.bing.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://blog.example.org/posts/shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "-" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // The agent alone: its case, another browser and system, a crawler,
    // the crawler in small letters, back.
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "mozilla/5.0 (windows nt 10.0; win64; x64) applewebkit/537.36 (khtml, like gecko) chrome/120.0.0.0 safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "mozilla/5.0 (compatible; googlebot/2.1; +http://www.google.com/bot.html)")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // The page's query alone: an image with a query (cut off by a filter,
    // its type read from what is left), the query's "?" escaped (decoded
    // before the filters read it), a worm's page and an image under another
    // host, the image again, back.
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.gif?size=42 HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html%3Fsize=42 HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.gif%3fsize=42 HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.4 - - [01/Dec/2026:10:00:00 +0000] "GET /scripts/root.exe?/c+dir HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.4 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.gif HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.gif HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - - [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html?size=42 HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // A user named as the line's host, then another user on the same page.
    R"L(10.1.2.3 - 10.1.2.3 [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    R"L(10.1.2.3 - 10.1.2.4 [01/Dec/2026:10:00:00 +0000] "GET /shop/shoes/red.html HTTP/1.1" 200 1234 "http://www.google.com/search?q=red+shoes" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")L",
    // Two visitors' lines in turn: each line equals the one two before.
    R"L(10.9.9.9 - - [01/Dec/2026:12:00:00 +0000] "GET /a/ HTTP/1.1" 200 10 "-" "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)")L",
    R"L(10.8.8.8 - - [01/Dec/2026:12:00:00 +0000] "GET /b/c.html HTTP/1.1" 200 20 "http://www.google.com/search?q=c" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.9.9.9 - - [01/Dec/2026:12:00:00 +0000] "GET /a/ HTTP/1.1" 200 10 "-" "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)")L",
    R"L(10.8.8.8 - - [01/Dec/2026:12:00:00 +0000] "GET /b/c.html HTTP/1.1" 200 20 "http://www.google.com/search?q=c" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.9.9.9 - - [01/Dec/2026:12:00:00 +0000] "GET /a/ HTTP/1.1" 200 10 "-" "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)")L",
    // One visitor's run: a page of the same folder (every key the same but
    // the page's own level), the first page again, an image there (a hit,
    // which leaves the page's level out), the page again.
    R"L(10.7.7.7 - - [01/Dec/2026:12:30:00 +0000] "GET /b/c.html HTTP/1.1" 200 30 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.7.7.7 - - [01/Dec/2026:12:30:01 +0000] "GET /b/d.html HTTP/1.1" 200 40 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.7.7.7 - - [01/Dec/2026:12:30:02 +0000] "GET /b/c.html HTTP/1.1" 200 50 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.7.7.7 - - [01/Dec/2026:12:30:02 +0000] "GET /b/c.gif HTTP/1.1" 200 60 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.7.7.7 - - [01/Dec/2026:12:30:03 +0000] "GET /b/c.html HTTP/1.1" 200 70 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    // The same line across an hour's end, then after a pause that ends the
    // visitor's session, then by another visitor between two of the first.
    R"L(10.7.7.7 - - [01/Dec/2026:12:59:59 +0000] "GET /b/c.html HTTP/1.1" 200 80 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.7.7.7 - - [01/Dec/2026:13:00:00 +0000] "GET /b/c.html HTTP/1.1" 200 90 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.7.7.7 - - [01/Dec/2026:13:55:00 +0000] "GET /b/c.html HTTP/1.1" 200 100 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.6.6.6 - - [01/Dec/2026:13:55:00 +0000] "GET /b/c.html HTTP/1.1" 200 110 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.7.7.7 - - [01/Dec/2026:13:55:01 +0000] "GET /b/c.html HTTP/1.1" 200 120 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    // The log ends in a run of one line three times.
    R"L(10.5.5.5 - - [01/Dec/2026:14:00:00 +0000] "GET /e/f.html HTTP/1.1" 200 5 "http://www.google.com/search?q=f" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.5.5.5 - - [01/Dec/2026:14:00:00 +0000] "GET /e/f.html HTTP/1.1" 200 5 "http://www.google.com/search?q=f" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
    R"L(10.5.5.5 - - [01/Dec/2026:14:00:00 +0000] "GET /e/f.html HTTP/1.1" 200 5 "http://www.google.com/search?q=f" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0")L",
};


// Filters the wizard does not write, put before its worm filter (the first
// of its filters of the page): a filter of the host that sets the page, one
// that compares the user with the host and sets the page, and one of the
// page that sets the user, next to the wizard's filters of the page.  Whatever the road keeps of a page's filters by the
// page's text must give each line what these make of it.
const char *const kFiltersOfTwoFields =
    "  if_a_then_b_else_c hostname \"\" equals value 10.1.2.4 set_field /from-host.html \"\" page \"\" "
    "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n"
    "  if_a_then_b_else_c \"authenticated user\" \"\" equals hostname \"\" set_field /user-is-host.html \"\" "
    "page \"\" goto_next_filter \"\" \"\" \"\" \"\" collapsed\n"
    "  if_a_then_b_else_c page \"\" equals value /a/ set_field reader-of-a \"\" "
    "\"authenticated user\" \"\" goto_next_filter \"\" \"\" \"\" \"\" collapsed\n";

std::string ProfileWizardTest::ExportsOfRepeatedValues(const std::string &extraFilters, size_t profiles) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  std::string log;
  for (const char *line : kRepeatedValuesLog) log += std::string(line) + "\n";
  const std::string logPath = info + "repeated.log";
  test_files::WriteFile(logPath, log);
  std::string actual;
  for (const WizardProfile &wizardProfile : std::span(kWizardProfiles).first(profiles)) {
    const std::string name = wizardProfile.name;
    SCOPED_TRACE(name);
    // The wizard saves a name once: a later call starts again from what it
    // wrote, not from the profile with the earlier call's filters.
    std::string saved = info + "Configs/" + name;
    std::string &written = wizardProfiles[name];
    if (written.empty()) written = SaveProfileOf(token, admin, wizardProfile, logPath, saved);
    std::string profile = written;
    EXPECT_TRUE(std::filesystem::exists(saved));
    if (!extraFilters.empty()) {
      const size_t worm = profile.find("\n  if_a_then_b_else_c worm ");
      EXPECT_NE(worm, std::string::npos) << profile;
      if (worm == std::string::npos) return "";
      profile.insert(worm + 1, extraFilters);
    }
    test_files::WriteFile(saved, profile + "multithread_log_reading false\n");
    const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", info}};
    e2e_info::RunResult build =
        e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", name, "-cm", "create_database"}, env);
    EXPECT_EQ(build.status, 0) << build.output;
    if (build.status != 0) return "";
    const std::string database = info + "Databases/" + name;
    actual += "== " + std::string(name) + ": checker\n" +
              e2e_info::RunQuarvel(QUARVEL_DBCHECK, {"--entries", database}).output;
    const long views = ViewCount(profile);
    EXPECT_GT(views, 10);
    for (long view = 0; view < views; view++) {
      e2e_info::RunResult exported = e2e_info::RunSeparately(
          QUARVEL_EXE, {"-rfcf", name, "-cm", "export_view_table", "-asv", std::to_string(view)}, env);
      if (exported.status != 0) continue;
      actual += "== " + std::string(name) + ": view " + std::to_string(view) + "\n" + exported.out;
    }
  }
  return actual;
}

// The same with the wizard's filters: the golden file was made by the
// single road before it kept values by text (QUARVEL_UPDATE_GOLDEN=1 writes
// it anew).
TEST_F(ProfileWizardTest, LinesThatRepeatOrChangeOneFieldKeepTheirOwnValues) {
  const std::string actual = ExportsOfRepeatedValues("");
  const std::string golden = std::string(QUARVEL_SOURCE_DIR) + "/tests/e2e/golden/repeated_values.txt";
  if (std::getenv("QUARVEL_UPDATE_GOLDEN")) test_files::WriteFile(golden, actual);
  EXPECT_EQ(actual, test_files::ReadFile(golden));
}

// With filters that read or change two fields among the page's filters
// (the golden file made by the single road that runs every filter on
// every line).
TEST_F(ProfileWizardTest, LinesWhoseFiltersReadOrSetTwoFieldsKeepTheirOwnValues) {
  const std::string actual = ExportsOfRepeatedValues(kFiltersOfTwoFields);
  const std::string golden = std::string(QUARVEL_SOURCE_DIR) + "/tests/e2e/golden/repeated_values_two_fields.txt";
  if (std::getenv("QUARVEL_UPDATE_GOLDEN")) test_files::WriteFile(golden, actual);
  EXPECT_EQ(actual, test_files::ReadFile(golden));
  // The filters acted: a page only they make is counted.
  EXPECT_NE(actual.find("/from-host.html"), std::string::npos);
  EXPECT_NE(actual.find("/user-is-host.html"), std::string::npos);
  EXPECT_NE(actual.find("reader-of-a,3"), std::string::npos);
}

// The wizard's proposal copies the host into the visitor id, which it does
// not count: the copy is passed over when nothing reads the visitor id.
// Each filter set here reads it after the copy, as the wizard wrote it, in
// another way; each line of host 10.1.2.4 (three of them, one a worm's and
// one an image) or of user 10.1.2.3 on host 10.1.2.3 (one) is then counted
// as the page the set makes.
TEST_F(ProfileWizardTest, AVisitorIdThatAFilterReadsIsCopiedFromTheHost) {
  const struct {
    const char *reader, *filters, *row;
  } cases[] = {
      {"tested against a text",
       "  if_a_then_b_else_c \"visitor id\" \"\" equals value 10.1.2.4 set_field /visitor-read.html \"\" "
       "page \"\" "
       "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n",
       "/visitor-read.html,3"},
      {"compared with another field",
       "  if_a_then_b_else_c \"authenticated user\" \"\" equals \"visitor id\" \"\" set_field "
       "/user-is-visitor.html "
       "\"\" page \"\" goto_next_filter \"\" \"\" \"\" \"\" collapsed\n",
       "/user-is-visitor.html,1"},
      {"copied on into a field a filter tests",
       "  do_b \"\" \"\" \"\" \"\" \"\" copy_field \"\" \"\" \"authenticated user\" \"visitor id\" "
       "goto_next_filter \"\" \"\" \"\" "
       "\"\" collapsed\n"
       "  if_a_then_b_else_c \"authenticated user\" \"\" equals value 10.1.2.4 set_field "
       "/user-from-visitor.html \"\" "
       "page \"\" goto_next_filter \"\" \"\" \"\" \"\" collapsed\n",
       "/user-from-visitor.html,3"},
      {"set again, then tested",
       "  if_a_then_b_else_c hostname \"\" equals value 10.1.2.4 set_field chosen \"\" \"visitor id\" \"\" "
       "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n"
       "  if_a_then_b_else_c \"visitor id\" \"\" equals value chosen set_field /chosen-visitor.html \"\" "
       "page \"\" "
       "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n",
       "/chosen-visitor.html,3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reader);
    const std::string exports = ExportsOfRepeatedValues(c.filters, 1);
    EXPECT_NE(exports.find(std::string("\n") + c.row + "\n"), std::string::npos) << exports;
  }
}

// Where hits are not counted, the wizard's filters of the referrer and the
// user run after the rest of the list, which ends the hits without them.
// Each filter set here meets them: a filter that reads the referrer they
// set (each line without a referrer, one an image, counted as the page it
// sets), one that sets the referrer they read (a referrer of the site's own
// is then stored as it is, not as "(internal referrer)"), and a decision
// before the list's end (the line's "-" referrer and user still become
// "(no referrer)" and "(not authenticated)", which no table shows).
TEST_F(ProfileWizardTest, FiltersAfterTheWizardsReferrerAndUserFiltersSeeWhatTheyMade) {
  const struct {
    const char *meeting, *filters, *present, *absent;
  } cases[] = {
      {"a filter that reads the referrer they set",
       "  if_a_then_b_else_c referrer \"\" equals value \"(no referrer)\" set_field /no-referrer.html \"\" "
       "page \"\" "
       "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n",
       "\n/no-referrer.html,14\n", nullptr},
      {"a filter that sets the referrer they read",
       "  if_a_then_b_else_c page \"\" equals value /a/ set_field http://www.example.com/from-a \"\" "
       "referrer \"\" "
       "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n",
       "\nhttp://www.example.com/,3\n", nullptr},
      {"a decision before the list's end",
       "  if_a_then_b_else_c page \"\" equals value /b/d.html accept_as_page_view \"\" \"\" \"\" \"\" "
       "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n",
       "\n/b/d.html,1\n", "\n-,"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.meeting);
    const std::string exports = ExportsOfRepeatedValues(c.filters, 1);
    EXPECT_NE(exports.find(c.present), std::string::npos) << exports;
    if (c.absent) {
      EXPECT_EQ(exports.find(c.absent), std::string::npos) << exports;
    }
  }
}

// The pages of a profile's database: every view's page and its table's
// export (view_statistics and export_view_table), by view, a few runs side
// by side.
std::map<std::string, std::string> PagesOf(const std::string &info, const std::string &name, long views) {
  std::map<std::string, std::string> pages;
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  for (long view = 0; view < views; view++)
    for (const char *command : {"view_statistics", "export_view_table"})
      runs.push_back({std::string(command) + " " + std::to_string(view),
                      {"-rfcf", name, "-cm", command, "-asv", std::to_string(view)}});
  std::vector<std::string> outputs(runs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; t++)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < runs.size();) {
        e2e_info::RunResult run =
            e2e_info::RunSeparately(QUARVEL_EXE, runs[i].second, {{"LOGANALYSISINFODIR", info}});
        outputs[i] = "status " + std::to_string(run.status) + "\n" + run.out;
      }
    });
  for (std::thread &thread : threads) thread.join();
  for (size_t i = 0; i < runs.size(); i++) pages[runs[i].first] = outputs[i];
  return pages;
}

// Lines of a combined log: each line's host, page, time (seconds) and
// where it starts in the log.
struct LogLine {
  std::string host, page;
  long time;
  size_t at;
};
std::vector<LogLine> CombinedLines(const std::string &log) {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<LogLine> lines;
  for (size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    const size_t open = line.find('['), request = line.find('"');
    if (open == std::string::npos || request == std::string::npos) continue;
    std::istringstream words(line.substr(request + 1));
    std::string method, page;
    words >> method >> page;
    const int day = std::stoi(line.substr(open + 1, 2));
    long month = std::find(std::begin(months), std::end(months), line.substr(open + 4, 3)) - std::begin(months);
    const long hour = std::stol(line.substr(open + 13, 2)), minute = std::stol(line.substr(open + 16, 2)),
               second = std::stol(line.substr(open + 19, 2));
    lines.push_back({line.substr(0, line.find(' ')), page,
                     ((month * 31 + day) * 24 + hour) * 3600 + minute * 60 + second, at});
  }
  return lines;
}

// Ten travellers' visits after the sample's last day, each a session of ten
// page views 50 seconds apart, the visitors in turn, with agents long
// enough that one visitor's next view lies more than 128 kB further on (a
// block of 64 kB is handed on at the first line end past it, after reads of
// 64 kB: two lines farther apart are in blocks apart).  A page seen once
// at the start and once more near the end of them.
std::string TravellersLog() {
  std::string log;
  const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) TravellersBrowser/1.0 " + std::string(14000, 'x');
  for (int step = 0; step < 10; step++)
    for (int host = 0; host < 10; host++) {
      const int second = (step * 10 + host) * 5;
      char time[40];
      std::snprintf(time, sizeof time, "06/Dec/2026:10:%02d:%02d +0000", second / 60, second % 60);
      const bool rare = (step == 0 && host == 0) || (step == 9 && host == 5);
      const std::string page = rare ? "/tour/rare.html" : "/tour/" + std::to_string((step + host) % 12) + ".html";
      log += "198.51.100." + std::to_string(10 + host) + " - - [" + time + "] \"GET " + page +
             " HTTP/1.1\" 200 " + std::to_string(1000 + step) + " \"https://www.example.com/tour/\" \"" + agent +
             "\"\n";
    }
  return log;
}

// The threaded road's database of the wizard's profiles (its proposal, with
// and without hits, and every box ticked) shows every page, table export and session view of the
// single road's, byte for byte: with the threads chosen from the cores and
// their blocks, and with 2, 3 and 5 threads over blocks of 64 and 192 kB,
// whose edges part a visitor's session, a visitor's first visit from the
// next and a page's first appearance from the next; the five, and one
// thread alone, with tables merged whenever they pass a small budget, before
// the log's end; four whose tables are merged at nearly every block, so that
// the final merges take segments larger than six budgets side by side.  An
// update of either
// road's database, by either road, with the rest of the log shows the same
// pages as the single road's update.
class ThreadedRoadTest : public ProfileWizardTest, public ::testing::WithParamInterface<WizardProfile> {};

TEST_P(ThreadedRoadTest, TheThreadedRoadsDatabaseShowsTheSingleRoadsPages) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string sample = test_files::ReadFile(kSample) + TravellersLog();
  // What the blocks of 64 kB part: lines more than 128 kB apart.
  const std::vector<LogLine> lines = CombinedLines(sample);
  ASSERT_GT(lines.size(), 3000u);
  constexpr size_t kApart = 128 * 1024;
  bool sessionParted = false, firstVisitParted = false, firstPageParted = false;
  std::map<std::string, const LogLine *> lastOfHost, firstOfPage;
  std::set<std::string> hostsSeenTwice, pagesSeenTwice;
  for (const LogLine &line : lines) {
    auto host = lastOfHost.find(line.host);
    if (host != lastOfHost.end()) {
      const bool apart = line.at - host->second->at > kApart;
      // The default session time-out is 30 minutes.
      if (apart && line.time - host->second->time <= 1800) sessionParted = true;
      if (hostsSeenTwice.insert(line.host).second && apart) firstVisitParted = true;
    }
    lastOfHost[line.host] = &line;
    auto page = firstOfPage.find(line.page);
    if (page == firstOfPage.end())
      firstOfPage[line.page] = &line;
    else if (pagesSeenTwice.insert(line.page).second && line.at - page->second->at > kApart)
      firstPageParted = true;
  }
  EXPECT_TRUE(sessionParted);
  EXPECT_TRUE(firstVisitParted);
  EXPECT_TRUE(firstPageParted);
  // The log of the build, and the lines the update adds.
  size_t cut = 0;
  for (size_t line = 0; line < lines.size() * 2 / 3; line++) cut = sample.find('\n', cut) + 1;
  const std::string log = info + "threads.log";
  const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", info}};
  const WizardProfile &wizardProfile = GetParam();
  const std::string name = wizardProfile.name;
  SCOPED_TRACE(name);
  std::string saved;
  const std::string profile = SaveProfileOf(token, admin, wizardProfile, log, saved);
  ASSERT_TRUE(std::filesystem::exists(saved));
  const long views = ViewCount(profile);
  ASSERT_GT(views, 10);
  // Builds (or updates) the database on a road; its pages.
  auto run = [&](const char *command, const std::string &road, const std::string &logText) {
    test_files::WriteFile(saved, profile + road);
    test_files::WriteFile(log, logText);
    if (std::string(command) == "create_database") std::filesystem::remove_all(info + "Databases/" + name);
    e2e_info::RunResult built = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", name, "-cm", command}, env);
    EXPECT_EQ(built.status, 0) << built.output;
    const std::string checked = e2e_info::RunQuarvel(QUARVEL_DBCHECK, {info + "Databases/" + name}).output;
    EXPECT_NE(checked.find("\nOK\n"), std::string::npos) << checked;
    return PagesOf(info, name, views);
  };
  auto expectPages = [&](const std::map<std::string, std::string> &ours,
                         const std::map<std::string, std::string> &theirs) {
    ASSERT_EQ(theirs.size(), ours.size());
    for (const auto &[page, text] : ours) {
      auto other = theirs.find(page);
      ASSERT_NE(other, theirs.end()) << page;
      EXPECT_TRUE(other->second == text) << page << " differs from the single road's";
    }
  };
  const std::string single = "multithread_log_reading false\n";
  const std::map<std::string, std::string> pages = run("create_database", single, sample);
  ASSERT_EQ(pages.size(), static_cast<size_t>(2 * views));
  for (const auto &[page, text] : pages) ASSERT_EQ(text.rfind("status ", 0), 0u) << page;
  const std::string threaded =
      "multithread_log_reading true\nlog_parsing_threads 3\nlog_reading_block_size 64k\n";
  for (const std::string &road :
       {std::string("multithread_log_reading true\n"), threaded,
        std::string("multithread_log_reading true\nlog_parsing_threads 2\nlog_reading_block_size 192k\n"),
        std::string("multithread_log_reading true\nlog_parsing_threads 5\nlog_reading_block_size 64k\n"
                    "database_write_buffer_size 64k\n"),
        std::string("multithread_log_reading true\nlog_parsing_threads 1\nlog_reading_block_size 64k\n"
                    "database_write_buffer_size 64k\n"),
        std::string("multithread_log_reading true\nlog_parsing_threads 4\nlog_reading_block_size 64k\n"
                    "database_write_buffer_size 4k\n"),
        // More workers than blocks: those of the first blocks alone start,
        // and share the merges' work.
        std::string("multithread_log_reading true\nlog_parsing_threads 48\nlog_reading_block_size 64k\n"
                    "database_write_buffer_size 16k\n")}) {
    SCOPED_TRACE(road);
    expectPages(pages, run("create_database", road, sample));
  }
  // The single road's update, and the others.
  run("create_database", single, sample.substr(0, cut));
  const std::map<std::string, std::string> updated = run("update_database", single, sample);
  struct Update {
    std::string build, update;
  };
  for (const auto &[buildRoad, updateRoad] :
       {Update{single, threaded}, Update{threaded, single}, Update{threaded, threaded}}) {
    SCOPED_TRACE("built by " + buildRoad + "updated by " + updateRoad);
    run("create_database", buildRoad, sample.substr(0, cut));
    expectPages(updated, run("update_database", updateRoad, sample));
  }
}

INSTANTIATE_TEST_SUITE_P(WizardProfiles, ThreadedRoadTest, ::testing::ValuesIn(kWizardProfiles),
                         [](const ::testing::TestParamInfo<WizardProfile> &info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
