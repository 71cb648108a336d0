// The profile wizard over real HTTP against the built-in server on
// 127.0.0.1, logged in as the administrator: the log-source page, and
// Next with the bundled Apache combined sample as its log, which shows
// the level-of-detail page, carrying the wizard file in its rfcf field.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

const std::string kSample = std::string(QUARVEL_SOURCE_DIR) + "/data/samples/access_combined.log";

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

class ProfileWizardTest : public AuthServerTest {
 protected:
  void BeforeStart() override { test_files::WriteFile(info + "AdminPassword", kSecretDigest); }

  // The form a page's Next button sends: the page's own hidden fields and
  // the steering fields given.
  std::string NextForm(const Page &from, const std::string &more = "") {
    return "cgionly_formtoken=" + Hidden(from.body, "cgionly_formtoken") +
           "&rfcf=" + FormEncoded(Hidden(from.body, "rfcf")) + "&i=" + Hidden(from.body, "i") +
           "&ip=" + Hidden(from.body, "ip") + "&cgionly_next=Next" + more;
  }
};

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
  EXPECT_TRUE(Has(Hidden(source.body, "rfcf"), "TempConfigs/")) << source.body;

  // Next on the log-source page with the sample as the log: the
  // level-of-detail page, whose wizard file holds the log source.
  Page structure = Post(NextForm(source, "&treevar_logsource_pathname_0=" + FormEncoded(kSample)), &admin);
  EXPECT_TRUE(Has(structure.body, "Please choose the level of detail")) << structure.body;
  EXPECT_EQ(Hidden(structure.body, "ip"), "structure");
  EXPECT_TRUE(Has(test_files::ReadFile(Hidden(structure.body, "rfcf")), kSample));
}

}  // namespace
