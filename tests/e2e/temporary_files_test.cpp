// The temporary files of statistics pages over real HTTP against the
// built-in server: every page gets a temporary configuration of its own,
// however many pages one address asks for (behind a proxy that is the
// whole site); no answer to a client who is not the administrator shows
// where the program keeps its files; and the pages of a client without a
// login keep only the temporary configurations and pictures of the latest
// answers, counted per address.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "site_server_fixture.h"

namespace {

using e2e_auth::Page;
using e2e_login::CookieJar;
using e2e_login::Has;
using e2e_site::kStranger;

class TemporaryFilesTest : public e2e_site::SiteServerTest {
 protected:
  // The request folders of one client: under TempConfigs (seconds, client,
  // request) or under TempImages (seconds, then the client's folders).
  size_t ConfigFolders(const std::string &client) const {
    size_t count = 0;
    std::error_code error;
    for (const auto &second : std::filesystem::directory_iterator(info + "TempConfigs", error))
      for (const auto &folder : std::filesystem::directory_iterator(second.path() / client, error))
        if (folder.is_directory()) count++;
    return count;
  }
  size_t ImageFolders(const std::string &client) const {
    size_t count = 0;
    std::error_code error;
    for (const auto &second : std::filesystem::directory_iterator(info + "WebServerRoot/TempImages", error))
      for (const auto &folder : std::filesystem::directory_iterator(second.path() / client, error))
        if (folder.is_directory()) count++;
    return count;
  }
  // The bytes of the files below folder.
  static uint64_t BytesBelow(const std::string &folder) {
    uint64_t total = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error))
      if (entry.is_regular_file()) total += entry.file_size();
    return total;
  }
  // The temporary configuration that the page's links name.
  static std::string Reference(const std::string &body) {
    std::smatch found;
    static const std::regex link("rfcf\\+%22(TempConfigs/[^%]+)%22");
    return std::regex_search(body, found, link) ? found[1].str() : std::string();
  }
  // A link of the page to the view given, as the browser follows it.
  static std::string LinkTo(const std::string &body, int view) {
    std::smatch found;
    const std::regex link("href=\"quarvel(\\?rfcf[^\"]*\\+asv\\+" + std::to_string(view) + ")\"");
    return std::regex_search(body, found, link) ? "/" + found[1].str() : std::string();
  }
};

TEST_F(TemporaryFilesTest, EveryPageOfOneAddressGetsATemporaryConfigurationOfItsOwn) {
  // What the pages of the last ten minutes left, the profile's name taken
  // in every second's folder of this address.
  const long now = static_cast<long>(std::time(nullptr));
  for (long second = now - 700; second <= now + 120; second++) {
    const std::string folder = info + "TempConfigs/" + std::to_string(second) + "/127_0_0_2/";
    std::filesystem::create_directories(folder);
    test_files::WriteFile(folder + "site", "asv 0\n");
  }
  for (int i = 0; i < 3; i++) {
    Page page = Request("/?rfcf+site+cm+vs+asv+0", "", nullptr, kStranger);
    EXPECT_NE(e2e_statistics::OverviewFigure(page.body, "Total page views"), "(none)")
        << page.body.substr(0, 2000);
    EXPECT_FALSE(Has(page.body, "Unable to create"));
  }
  // Pages asked at the same moment each name a file of their own.
  std::vector<std::string> references(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < references.size(); i++)
    clients.emplace_back([&, i] {
      // A page the address's limit turned away is asked again, as its
      // Retry-After says; on a loaded machine the wait can pass the limit.
      Page page;
      for (int attempt = 0; attempt < 3; attempt++) {
        page = Request("/?rfcf+site+cm+vs+asv+1", "", nullptr, kStranger);
        if (page.statusLine != "HTTP/1.1 503 Service Unavailable") break;
      }
      references[i] = Reference(page.body);
    });
  for (std::thread &client : clients) client.join();
  const std::set<std::string> distinct(references.begin(), references.end());
  EXPECT_EQ(distinct.size(), references.size());
  EXPECT_FALSE(distinct.count(""));
}

TEST_F(TemporaryFilesTest, NoAnswerToAClientButTheAdministratorShowsAnAbsolutePath) {
  const std::string where = dir.path();
  std::vector<Page> answers;
  for (int view = 0; view < 3; view++)
    answers.push_back(Request("/?rfcf+site+cm+vs+asv+" + std::to_string(view), "", nullptr, kStranger));
  // A link of the page, followed: the page it leads to.
  const std::string link = LinkTo(answers[0].body, 1);
  ASSERT_FALSE(link.empty()) << answers[0].body.substr(0, 3000);
  Page followed = Request(link, "", nullptr, kStranger);
  EXPECT_NE(followed.body.find("/index.html"), std::string::npos) << followed.body.substr(0, 3000);
  answers.push_back(followed);
  // A page whose temporary configuration is gone.
  answers.push_back(Request("/?rfcf+%22TempConfigs/1/127_0_0_2/x/site%22+cm+vs", "", nullptr, kStranger));
  // A viewer's page and its filter editor.
  CookieJar viewer;
  ClosedViewerToken(viewer);
  Page viewed = Request("/?rfcf+closed+cm+vs+asv+1", "", &viewer);
  answers.push_back(viewed);
  e2e_options::Form filters = e2e_options::FormOf(viewed.body, "pageForm");
  ASSERT_FALSE(filters.empty()) << viewed.body.substr(0, 3000);
  filters = e2e_options::With(e2e_options::With(filters, "cgionly_editFilters", "true"),
                              "cgionly_scriptsubmit", "true");
  Page editor = Request("/", e2e_options::Body(filters), &viewer, nullptr, true);
  EXPECT_TRUE(Has(editor.body, "name=\"rfcf\" value=\"TempConfigs/")) << editor.body.substr(0, 3000);
  answers.push_back(editor);
  // An error of the server's files.
  std::filesystem::rename(info + "TempConfigs", info + "TempConfigs.kept");
  test_files::WriteFile(info + "TempConfigs", "not a folder\n");
  Page error = Request("/?rfcf+site+cm+vs+asv+0", "", nullptr, kStranger);
  EXPECT_TRUE(Has(error.body, "TempConfigs/")) << error.body.substr(0, 3000);
  answers.push_back(error);
  for (const Page &answer : answers) EXPECT_FALSE(Has(answer.body, where)) << answer.body.substr(0, 4000);
  // The administrator is told where.
  CookieJar admin;
  AdministratorToken(admin);
  EXPECT_TRUE(Has(Request("/?rfcf+site+cm+vs+asv+0", "", &admin).body, info + "TempConfigs/"));
}

TEST_F(TemporaryFilesTest, AStrangersPagesKeepOnlyTheLatestAnswersFiles) {
  const std::string stranger = "127_0_0_2", neighbour = "127_0_0_3";
  for (int i = 0; i < 3; i++) Request("/?rfcf+site+cm+vs+asv+2", "", nullptr, "127.0.0.3");
  Page last;
  // Every other page draws a picture.
  for (int i = 0; i < 40; i++)
    last = Request("/?rfcf+site+cm+vs+asv+" + std::to_string(1 + i % 2), "", nullptr, kStranger);
  // Forty pages fit the bound of one address: each keeps its files.
  EXPECT_EQ(ConfigFolders(stranger), 40u);
  EXPECT_EQ(ImageFolders(stranger), 20u);
  EXPECT_LE(BytesBelow(info + "TempConfigs") + BytesBelow(info + "WebServerRoot/TempImages"),
            2 * e2e_site::kStrangerBytes);
  // The latest answer's links still lead to their pages.
  const std::string link = LinkTo(last.body, 1);
  ASSERT_FALSE(link.empty()) << last.body.substr(0, 3000);
  Page followed = Request(link, "", nullptr, kStranger);
  EXPECT_FALSE(Has(followed.body, "Page Expired")) << followed.body.substr(0, 3000);
  EXPECT_NE(followed.body.find("/index.html"), std::string::npos) << followed.body.substr(0, 3000);
  // Another address keeps its own.
  EXPECT_EQ(ConfigFolders(neighbour), 3u);
  EXPECT_EQ(ImageFolders(neighbour), 3u);
  // A login's pages are its own to keep.
  CookieJar admin;
  AdministratorToken(admin);
  for (int i = 0; i < 20; i++) Request("/?rfcf+site+cm+vs+asv+2", "", &admin);
  EXPECT_GE(ConfigFolders("127_0_0_1"), 20u);
}

}  // namespace
