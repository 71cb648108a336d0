// The file browser: where each step of the form leads (going into a
// directory, "..", an absolute path, a symbolic link that points out,
// up a level, the top), creating a directory with exact permissions under
// any file-creation mask, the escaping of listed names in the page and in
// the script links, the order of the listing, and who may browse at all.
#include "interview/file_browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin_fixture.h"
#include "config/config_command.h"
#include "core/errors.h"
#include "server/page_buffer.h"
#include "server/server.h"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

// Plain search for a piece anywhere in the text. An empty piece is found in every text, so a check
// with one would prove nothing.
bool Has(const std::string &text, const std::string &piece) {
  return text.find(piece) != std::string::npos;
}

// Accepts the message's key as well as its English wording, so the check holds whether or not the
// error was put through the dictionary.
bool TokenRefused(const std::string &error) {
  return Has(error, "FORM_TOKEN_REFUSED") || Has(error, "did not come from a page of this server");
}

// What the browser's script reads from a link text: the link
// percent-decoded, then the quoted script text unescaped.
std::string ScriptReads(const std::string &link) {
  // Percent signs are decoded first because they wrap the script's backslashes: /it%5C%27s%20a
  // becomes /it\'s a here, and the second pass makes it /it's a.
  std::string decoded;
  for (size_t i = 0; i < link.size(); i++) {
    // The bound asks for two characters after the percent sign. For %41 at the very end, i + 2 is
    // still the last index and passes; a sign with fewer behind it is kept as it stands.
    if (link[i] == '%' && i + 2 < link.size()) {
      decoded += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += link[i];
    }
  }
  std::string read;
  for (size_t i = 0; i < decoded.size(); i++) {
    if (decoded[i] != '\\') {
      EXPECT_NE(decoded[i], '\'') << "a quote would end the script's text: " << link;
      EXPECT_GE(static_cast<unsigned char>(decoded[i]), 0x20) << "a raw control character: " << link;
      read += decoded[i];
    } else if (decoded[i + 1] == 'x') {
      // An escape such as \x0a takes four characters: i moves by three here and by one more in the
      // loop's own step.
      read += static_cast<char>(std::stoi(decoded.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      // A backslash before another character stands for that character. One at the very end would
      // add the string's closing zero to the result, and the comparison with the path would then
      // fail.
      read += decoded[++i];
    }
  }
  return read;
}

// A round trip: what the script reads must equal the path byte for byte. /per%41cent is the
// telling case, for if its percent sign were not encoded itself, the browser would turn %41 into A
// and the script would read /perAcent.
TEST(BrowseLinks, EveryPathReachesTheScriptExactly) {
  const char *const paths[] = {"/var/log/",    "/data/it's",    "/a b/two  blanks",
                               "/x\\y",        "/q\"uote<b>&",  "/per%41cent",
                               "/line\nend\t", "/caf\xc3\xa9/", "/semi;colon"};
  for (const char *path : paths) {
    SCOPED_TRACE(path);
    const std::string link = BrowseLinkText(path).c_str();
    EXPECT_EQ(ScriptReads(link), path);
    // The link stands inside a quoted attribute and a quoted script text, so characters that could
    // end either one may not appear in it raw.
    EXPECT_EQ(link.find_first_of("<>\"'& \\\n"), std::string::npos) << link;
  }
  // Pins the exact form as well: the quote first gets a backslash for the script, then both are
  // percent-encoded as %5C%27, and the blank becomes %20.
  EXPECT_EQ(std::string(BrowseLinkText("/it's a").c_str()), "/it%5C%27s%20a");
}

// A kind of 1 marks a directory and 0 a file. Without regard to case the files run abc, abcd, abd,
// alpha, zeta, so ABCD falls between abc and abd; plain byte order would put ABCD and Zeta before
// the small letters.
TEST(BrowseListing, DirectoriesFirstThenNamesWithoutRegardToCase) {
  std::vector<BrowseEntry> entries;
  for (auto [name, kind] : std::vector<std::pair<const char *, long>>{
           {"Zeta", 0}, {"abd", 0}, {"zdir", 1}, {"ABCD", 0}, {"alpha", 0}, {"abc", 0}, {"Adir", 1}})
    entries.push_back({name, sstring("/r/") + name, kind});
  SortBrowseEntries(entries);
  std::string order;
  for (const BrowseEntry &entry : entries) order += std::string(entry.name.c_str()) + " ";
  EXPECT_EQ(order, "Adir zdir abc ABCD abd alpha Zeta ");
}

// Each request is a new web request on the same information directory,
// from the administrator (a trusted address) with the form's token unless
// the case says otherwise; the page goes into a page buffer.
class FileBrowserTest : public WebRequestTest {
 protected:
  void SetUp() override {
    WebRequestTest::SetUp();
    savedHooks = hooks;
    RegisterServerHooks();
    // With a password set, browsing is a matter for the administrator. The test of the time before
    // a password removes the file again.
    SetAdminPassword(kSecretDigest);
    // The browser shows canonical paths, so the expected ones are built from the canonical form
    // too. If the information directory were reached through a symbolic link, the two would
    // otherwise differ.
    root = fs::canonical(request->info()).string() + "/browse/";
    outside = fs::canonical(request->info()).string() + "/outside/";
    fs::create_directories(root + "sub/inner");
    fs::create_directories(outside + "kept");
    WriteFile(root + "file.txt", "12345");
    WriteFile(root + ".hidden", "x");
    // The link lies inside root and leads to outside, which is a sibling of root, so following it
    // has to show a path that no longer begins with root.
    fs::create_directory_symlink(outside, root + "link");
  }
  void TearDown() override {
    request->globals().pageBuffer = nullptr;
    buffer.reset();
    hooks = savedHooks;
    WebRequestTest::TearDown();
  }

  // What one run of the browser left behind: the page, the error text, the directory named in the
  // page's path field, and the process's mask. shown stays empty if the page has no such field.
  struct Result {
    std::string page, error, shown;
    mode_t maskAfter = 0;
  };
  // Runs one whole request with the given form fields. The default address is the one that
  // trusted_hosts names for an administrator, so a case with another address is not trusted even
  // if administrator is true.
  Result Browse(const std::vector<std::pair<const char *, std::string>> &fields, bool administrator = true,
                bool signed_ = true, const char *method = "POST", const char *address = "10.1.2.3") {
    NewRequest(address);
    request->Set(administrator ? "trusted_hosts \"10.1.2.3\"" : "trusted_hosts \"\"");
    // Taken after NewRequest, because the globals belong to the request and a reference from
    // before would be to those of the previous one.
    GlobalsStruct &g = request->globals();
    g.requestMethod = method;
    g.browseTarget = "";
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    g.pageBuffer = buffer.get();
    bool targetGiven = false;
    for (const auto &[name, value] : fields) {
      Form(name, value);
      targetGiven = targetGiven || std::string(name) == "cgionly_browse_for_command";
    }
    // Cases that name no target browse for ssd. It is set here, after the fields, so that a target
    // given in the form is left as the form has it.
    if (!targetGiven) g.browseTarget = "ssd";
    if (signed_) SignForm();
    Result result;
    // umask returns the mask that it replaces, and it has no way to read without setting. The
    // first call puts the case's mask in force; the second tells what the browser left and
    // restores the test's own in the same step.
    const mode_t before = umask(mask);
    BrowseForPathname_E(ts());
    result.maskAfter = umask(before);
    result.error = ts().errorOccurred ? ErrorStreamText(ts()) : "";
    ResetErrorStream(ts());
    result.page = buffer->GetString();
    // The value is what stands between the field's opening quote and the next one. It is not
    // unescaped, so a path with characters that the page escapes would not compare equal to shown.
    const std::string field = "name=cgionly_browse_for_pathname value=\"";
    const size_t at = result.page.find(field);
    if (at != std::string::npos)
      result.shown =
          result.page.substr(at + field.size(), result.page.find('"', at + field.size()) - at - field.size());
    return result;
  }

  std::string root, outside;
  mode_t mask = 022;  // the file-creation mask while the browser runs
  std::unique_ptr<PageBuffer> buffer;
  CoreHooks savedHooks;
};

// Each case is a starting path with the buttons pressed on the form. A ".." in the starting path
// is resolved, but in a typed name it is refused: the page then stays where it was and adds a
// note, without an error. The directory shown ends in a slash even where the typed name had none.
TEST_F(FileBrowserTest, EachStepLeadsToItsCanonicalDirectory) {
  struct Case {
    const char *name;
    std::string start;
    std::vector<std::pair<const char *, std::string>> buttons;
    std::string shown;
    bool refused;  // the page says the typed name was not used
  } cases[] = {
      {"the directory shown", root, {}, root, false},
      {"a directory link's value, with its blank", root + "sub/ ", {}, root + "sub/", false},
      {"go to a subdirectory by name",
       root,
       {{"cgionly_goto", "Go"}, {"cgionly_gotodirname", "sub"}},
       root + "sub/",
       false},
      {"go to a nested name",
       root,
       {{"cgionly_goto", "Go"}, {"cgionly_gotodirname", "sub/inner"}},
       root + "sub/inner/",
       false},
      {"go to .. is refused",
       root + "sub/",
       {{"cgionly_goto", "Go"}, {"cgionly_gotodirname", ".."}},
       root + "sub/",
       true},
      {"go through .. is refused",
       root,
       {{"cgionly_goto", "Go"}, {"cgionly_gotodirname", "sub/../../outside"}},
       root,
       true},
      {"an absolute path",
       root,
       {{"cgionly_goto", "Go"}, {"cgionly_gotodirname", outside + "kept"}},
       outside + "kept/",
       false},
      {"a link that points out shows where it leads", root + "link/ ", {}, outside, false},
      {"dots in the start are resolved", root + "sub/inner/../../sub/", {}, root + "sub/", false},
      {"a file leads to its directory", root + "file.txt", {}, root, false},
      {"a missing path leads to what exists above it", root + "nope/deeper/x", {}, root, false},
      {"up a level", root + "sub/", {{"cgionly_upone", "Up"}}, root, false},
      {"up a level at the top stays there", "/", {{"cgionly_upone", "Up"}}, "/", false},
      {"up to the top", root + "sub/", {{"cgionly_uptotop", "Top"}}, "/", false},
      {"no slash at all is the top", "nothing", {}, "/", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<const char *, std::string>> fields = c.buttons;
    fields.push_back({"cgionly_browse_for_pathname", c.start});
    Result result = Browse(fields);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.shown, c.shown);
    EXPECT_EQ(Has(result.page, "was not used"), c.refused);
    // Checked apart from the field, so that the directory listed is also the one that the form
    // sends back with the next step.
    EXPECT_TRUE(Has(result.page, "Contents of " + c.shown)) << result.page;
  }
  // An FTP location is no directory to list and ends in an error. The capitals show that the
  // scheme is recognised in that spelling too.
  Result ftp = Browse({{"cgionly_browse_for_pathname", "FTP://host/logs/"}});
  EXPECT_TRUE(Has(ftp.error, "ERROR_BROWSE_FOR_FTP") || Has(ftp.error, "cannot browse an FTP location"))
      << ftp.error;
}

TEST_F(FileBrowserTest, StartsFromTheTargetsValue) {
  // With no starting path in the form, the browser begins at the present value of the target's
  // option. For ssd that is this option, whose first line has no closing slash and gains one in
  // the page.
  SetStringConfigVar_E(ts(), "statistics_server_directory", 0, (root + "sub/inner\nsecond line").c_str());
  ASSERT_FALSE(ts().errorOccurred);
  Result first = Browse({});
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.shown, root + "sub/inner/") << "a multi-line value starts at its first line";
  Result logSource = Browse({{"cgionly_browse_for_command", "lsu7"}});
  ASSERT_EQ(logSource.error, "");
  EXPECT_EQ(logSource.shown, "/") << "a log source that does not exist starts at the top";
  // The target's name comes from the form, so an unknown one ends in an error, and its markup must
  // not reach the page raw.
  Result unknown = Browse({{"cgionly_browse_for_command", "no<such>option"}});
  EXPECT_NE(unknown.error, "");
  EXPECT_FALSE(Has(unknown.page, "<such>"));
}

// The system takes the mask's bits away from the mode of a new directory: 755 under the mask 077
// would come out as 0700. The cases ask for the configured mode in full, with the set-group-ID bit
// of 2775 included.
TEST_F(FileBrowserTest, CreatedDirectoryHasExactlyTheConfiguredPermissions) {
  struct Case {
    mode_t mask;
    const char *permissions;
    mode_t expected;
  } cases[] = {{077, "755", 0755}, {022, "777", 0777}, {022, "750", 0750}, {077, "2775", 02775}};
  // The first request of a new information directory makes its
  // directories (which sets the mask back to the default).
  Browse({{"cgionly_browse_for_pathname", root}});
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.permissions);
    request->Set((std::string("image_directory_permissions ") + c.permissions).c_str());
    mask = c.mask;
    // A new name for each case ("made 0", "made 1" and so on), since a directory that is already
    // there keeps its old permissions. The blank also puts the link's escaping to use.
    const std::string name = "made " + std::to_string(n++);
    Result result = Browse({{"cgionly_browse_for_pathname", root},
                            {"cgionly_createdir", "Create"},
                            {"cgionly_createdirname", name}});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.maskAfter, c.mask) << "the process's mask is left as it was";
    struct stat status;
    ASSERT_EQ(stat((root + name).c_str(), &status), 0);
    // The 07777 keeps the permission, set-ID and sticky bits and drops the file type, which
    // st_mode holds as well.
    EXPECT_EQ(status.st_mode & 07777, c.expected);
    // The new directory is listed in the very page that made it. Its open link holds the path with
    // a slash and one blank, the same form that the navigation test sends in as a directory link's
    // value.
    EXPECT_TRUE(Has(result.page, "directoryClicked('" +
                                     std::string(BrowseLinkText((root + name + "/ ").c_str()).c_str())));
    EXPECT_FALSE(Has(result.page, "Unable to create"));
  }
  // An existing directory is left as it is and reports nothing.
  chmod((root + "sub").c_str(), 0700);
  Result again = Browse({{"cgionly_browse_for_pathname", root},
                         {"cgionly_createdir", "Create"},
                         {"cgionly_createdirname", "sub"}});
  EXPECT_FALSE(Has(again.page, "Unable to create"));
  EXPECT_FALSE(Has(again.page, "was not used"));
  struct stat status;
  ASSERT_EQ(stat((root + "sub").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // Names that would climb out or make more than one directory are refused.
  for (const char *name : {"..", "../escaped", "a/b", "."}) {
    SCOPED_TRACE(name);
    Result refused = Browse({{"cgionly_browse_for_pathname", root},
                             {"cgionly_createdir", "Create"},
                             {"cgionly_createdirname", name}});
    EXPECT_TRUE(Has(refused.page, "was not used")) << refused.page;
  }
  // root lies directly in the information directory, so "../escaped" would have landed here, and
  // "a" is what "a/b" would have needed first.
  EXPECT_FALSE(fs::exists(request->info() + "escaped"));
  EXPECT_FALSE(fs::exists(root + "a"));
  // A directory that cannot be made (a file holds the name): the red
  // line, and the listing follows.
  WriteFile(root + "x<y", "");
  Result failed = Browse({{"cgionly_browse_for_pathname", root},
                          {"cgionly_createdir", "Create"},
                          {"cgionly_createdirname", "x<y"}});
  // A name that is allowed but cannot be made gets this red line, unlike a refused name, which
  // gets the note that it was not used. The path in it is escaped for the page.
  EXPECT_TRUE(Has(failed.page, "<font color=\"ff0000\">Unable to create ")) << failed.page;
  EXPECT_TRUE(Has(failed.page, " " + root + "x&lt;y</font>")) << failed.page;
  EXPECT_TRUE(Has(failed.page, "fileSelected('" +
                                   std::string(BrowseLinkText((root + "file.txt").c_str()).c_str()) + "')"));
}

TEST_F(FileBrowserTest, ListedNamesAreEscapedInThePageAndInTheLinks) {
  const char *const names[] = {"a<b", "it's", "q\"uote", "back\\slash", "two  blanks", "x&y"};
  for (const char *name : names) WriteFile(root + name, "1");
  fs::create_directory(root + "dir 'd'");
  Result result = Browse({{"cgionly_browse_for_pathname", root}});
  ASSERT_EQ(result.error, "");
  const std::string &page = result.page;
  for (const auto &[name, html] :
       std::vector<std::pair<std::string, std::string>>{{"a<b", "[F] a&lt;b"},
                                                        {"it's", "[F] it&#39;s"},
                                                        {"q\"uote", "[F] q&quot;uote"},
                                                        {"back\\slash", "[F] back\\slash"},
                                                        {"two  blanks", "[F] two  blanks"},
                                                        {"x&y", "[F] x&amp;y"}}) {
    // Each name is looked for as page text and as link text, because the two escapings differ: a
    // backslash stands as it is in the page, but is doubled for the script.
    SCOPED_TRACE(name);
    EXPECT_TRUE(Has(page, html));
    const std::string link = BrowseLinkText((root + name).c_str()).c_str();
    EXPECT_TRUE(Has(page, "<a href=\"JavaScript:fileSelected('" + link + "');\">&gt;&gt;</a>"));
    EXPECT_EQ(ScriptReads(link), root + name);
  }
  EXPECT_FALSE(Has(page, "a<b"));
  EXPECT_TRUE(Has(page, "it%5C%27s"));
  EXPECT_TRUE(Has(page, "back%5C%5Cslash"));
  EXPECT_TRUE(Has(page, "two%20%20blanks"));
  // A directory: the select link returns its path with "/", the open link
  // names it with one blank; the name is shown escaped.
  const std::string directory = root + "dir 'd'/";
  EXPECT_TRUE(Has(page, "fileSelected('" + std::string(BrowseLinkText(directory.c_str()).c_str()) + "')"));
  EXPECT_TRUE(Has(page, "directoryClicked('" +
                            std::string(BrowseLinkText((directory + " ").c_str()).c_str()) +
                            "');\">[D] </a>"));
  EXPECT_TRUE(Has(page, "dir &#39;d&#39;</a>"));
  // SetUp made this file in the same directory; names that begin with a dot are left out of the
  // listing.
  EXPECT_FALSE(Has(page, ".hidden"));
  // Directories list first, the size of a file in bytes, "-" for a
  // directory.
  EXPECT_LT(page.find("[D] "), page.find("[F] "));
  // SetUp wrote five characters into file.txt, hence the 5.
  EXPECT_TRUE(Has(page, "file.txt</td><td></td><td valign=bottom align=right>5")) << page;
  EXPECT_TRUE(Has(page, "sub</a></td><td></td><td valign=bottom align=right>-</td>"));
  // A directory that cannot be read.
  chmod((root + "sub").c_str(), 0);
  Result unreadable = Browse({{"cgionly_browse_for_pathname", root + "sub/"}});
  // Put back at once, so that the directory can be entered again when the test's files are cleared
  // away.
  chmod((root + "sub").c_str(), 0755);
  // The superuser can read a directory whatever its mode, so under that user there is no such line
  // to look for.
  if (geteuid() != 0) {
    EXPECT_TRUE(Has(unreadable.page, "(unable to read contents)")) << unreadable.page;
  }
}

TEST_F(FileBrowserTest, AChosenPathReturnsWithoutAPage) {
  // A chosen file ends the browsing even though the form also carries a path to show: no error and
  // no page, so the caller goes on with the form it came from.
  Result result =
      Browse({{"cgionly_browse_for_pathname", root}, {"cgionly_browse_fileselected", root + "file.txt"}});
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.page, "");
  // The configuration of an options page under way travels in the
  // temporary file that the form names.
  request->Set("i editoptions ip editoptions");
  Result page = Browse({{"cgionly_browse_for_pathname", root}});
  ASSERT_EQ(page.error, "");
  const std::string field = "name=\"rfcf\" value=\"";
  const size_t at = page.page.find(field);
  // Asserted, not just expected, because the name is cut out of the page by this position.
  ASSERT_NE(at, std::string::npos);
  const std::string file =
      page.page.substr(at + field.size(), page.page.find('"', at + field.size()) - at - field.size());
  EXPECT_TRUE(Has(file, "/TempConfigs/")) << file;
  // The file is opened under the name taken from the page, which shows that the field and the
  // saved configuration belong together.
  EXPECT_TRUE(Has(ReadFile(file), "editoptions"));
}

// The same form for creating a directory is sent four times: three times with one requirement
// missing, then with all of them met. That the directory does not exist is checked before the last
// call, which makes it.
TEST_F(FileBrowserTest, OnlyTheAdministratorsSignedFormBrowses) {
  const std::vector<std::pair<const char *, std::string>> create = {{"cgionly_browse_for_pathname", root},
                                                                    {"cgionly_createdir", "Create"},
                                                                    {"cgionly_createdirname", "made"}};
  Result viewer = Browse(create, false);
  // The login page is shown in place of the browser and the request then ends through the error
  // path, so the error holds this mark and not a message for the user.
  EXPECT_EQ(viewer.error, kNoErrorExit);
  EXPECT_EQ(InterviewShown(), "authenticate") << "the login page";
  EXPECT_FALSE(Has(viewer.page, "Contents of"));
  Result unsigned_ = Browse(create, true, false);
  EXPECT_TRUE(TokenRefused(unsigned_.error)) << unsigned_.error;
  // A valid token is not enough: the form must also come by POST.
  Result get = Browse(create, true, true, "GET");
  EXPECT_TRUE(TokenRefused(get.error)) << get.error;
  EXPECT_FALSE(fs::exists(root + "made"));
  Result administrator = Browse(create);
  EXPECT_EQ(administrator.error, "");
  EXPECT_TRUE(fs::exists(root + "made"));
}

TEST_F(FileBrowserTest, BeforeAPasswordOnlyTheServerDirectoryFromThisMachine) {
  // Brings back the state before a password is chosen, which SetUp had ended.
  fs::remove(request->info() + "AdminPassword");
  const std::vector<std::pair<const char *, std::string>> create = {{"cgionly_browse_for_pathname", root},
                                                                    {"cgionly_createdir", "Create"},
                                                                    {"cgionly_createdirname", "early"}};
  // No call in this test is from a trusted host, so what is allowed rests on the client's address,
  // the token and the target. This one has the right target and token but comes from another
  // machine.
  Result remote = Browse(create, false, true, "POST", "10.9.9.9");
  EXPECT_FALSE(Has(remote.page, "Contents of"));
  EXPECT_NE(remote.error, "");
  std::vector<std::pair<const char *, std::string>> other = create;
  // A target in the form keeps Browse from filling in ssd, so this request differs from the
  // accepted one below in its target alone.
  other.push_back({"cgionly_browse_for_command", "phf"});
  Result otherTarget = Browse(other, false, true, "POST", "127.0.0.1");
  EXPECT_FALSE(Has(otherTarget.page, "Contents of"));
  Result unsigned_ = Browse(create, false, false, "POST", "127.0.0.1");
  EXPECT_FALSE(Has(unsigned_.page, "Contents of"));
  EXPECT_FALSE(fs::exists(root + "early"));
  Result local = Browse(create, false, true, "POST", "127.0.0.1");
  EXPECT_EQ(local.error, "");
  EXPECT_TRUE(Has(local.page, "Contents of " + root));
  EXPECT_TRUE(Has(local.page, "[D] ")) << "the server directory's page shows text markers";
  EXPECT_TRUE(Has(local.page, "<title>Browsing for \"Statistics server directory\"</title>")) << local.page;
  EXPECT_TRUE(Has(local.page, "Click &gt;&gt; to the left of a file")) << local.page;
  // The legend writes its brackets as character codes, so the search for "[D] " above is met by a
  // listed directory and not by this sentence.
  EXPECT_TRUE(Has(local.page, "&#91;D&#93; marks a"))
      << local.page.substr(local.page.find("to the left of"), 200);
  EXPECT_TRUE(fs::exists(root + "early"));
}

}  // namespace
}  // namespace admin_test
