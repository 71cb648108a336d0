// The built-in server's request children come from its warm request
// starter: a process of the server's own, forked before the server read
// anything, which forks one fresh child per request.  Seen from outside
// through the real server over HTTP: the child's parent, its words,
// environment, descriptors and signals, fresh state between requests, and
// pages that keep coming when the starter is gone.
#include <set>

#include "http_server_fixture.h"

namespace {

using namespace e2e_http;

std::string ReadLink(const std::string &path) {
  char target[4096];
  ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

// The descriptors of a process and what each refers to.
std::map<int, std::string> Descriptors(long pid) {
  std::map<int, std::string> found;
  std::string directory = "/proc/" + std::to_string(pid) + "/fd";
  DIR *listing = opendir(directory.c_str());
  if (!listing) return found;
  while (struct dirent *entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    found[std::atoi(entry->d_name)] = ReadLink(directory + "/" + entry->d_name);
  }
  closedir(listing);
  return found;
}

std::set<std::string> Sockets(long pid) {
  std::set<std::string> sockets;
  for (const auto &[fd, target] : Descriptors(pid))
    if (target.rfind("socket:", 0) == 0) sockets.insert(target);
  return sockets;
}

// A line's value from /proc/PID/status ("SigIgn", "SigBlk", ...).
std::string StatusValue(long pid, const std::string &name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) {
      std::string value = line.substr(name.size() + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
      return value;
    }
  return "";
}

// The NUL-separated strings of a /proc file (cmdline, environ), empty
// ones left out.
std::vector<std::string> ProcStrings(long pid, const std::string &file) {
  std::string text = ReadFile("/proc/" + std::to_string(pid) + "/" + file);
  std::vector<std::string> strings;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) strings.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return strings;
}

class RequestStarterTest : public ServerTest {
 protected:
  // The next request child waits for ever on its dictionary, which is
  // made a pipe; Unblock puts the file back.
  void BlockRequestChildren() {
    for (const auto &entry : std::filesystem::directory_iterator(info + "Languages"))
      if (entry.path().filename().string().starts_with("English-FAQ")) module = entry.path().string();
    ASSERT_FALSE(module.empty());
    moduleText = ReadFile(module);
    std::filesystem::remove(module);
    ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
  }
  void Unblock() {
    std::filesystem::remove(module);
    WriteFile(module, moduleText);
  }
  // The request child of the server whose request is being answered (the
  // children of earlier requests may still be ending), waited for.
  long WaitForRequestChild() {
    long found = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
          for (long pid : RequestChildrenOf(subordinatePid)) {
            std::vector<std::string> words = ProcStrings(pid, "cmdline");
            if (words.size() == 3 && Exists(info + "IPC/Task-" + words[2] + "-HTTPRequest")) found = pid;
          }
          return found > 0;
        },
        20));
    return found;
  }
  // The server's children that carry its own words: its request starter.
  std::vector<long> Starters() { return ChildrenWith(subordinatePid, "subordinate"); }

  std::string module, moduleText;
};

TEST_F(RequestStarterTest, RequestChildIsForkedByTheStarterInTheStateOfAnExecutedOne) {
  BlockRequestChildren();
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  long child = WaitForRequestChild();
  ASSERT_GT(child, 0);

  // Its parent is the starter, a child of the server holding nothing but
  // standard input, output, error and its end of the socket to the server.
  long starter = ParentOf(child);
  EXPECT_NE(starter, subordinatePid);
  EXPECT_EQ(ParentOf(starter), subordinatePid);
  EXPECT_EQ(Starters(), std::vector<long>{starter});
  std::vector<std::string> starterSockets;
  std::map<int, std::string> inherited = Descriptors(supervisor);
  for (const auto &[fd, target] : Descriptors(starter)) {
    if (target.rfind("socket:", 0) == 0 && !inherited.count(fd))
      starterSockets.push_back(target);
    else
      EXPECT_EQ(inherited[fd], target) << fd;
  }
  ASSERT_EQ(starterSockets.size(), 1u);
  EXPECT_TRUE(Sockets(subordinatePid).count(starterSockets.front()) == 0);

  // The words, environment and directory of an executed request child.
  std::string program = std::filesystem::path(QUARVEL_EXE).filename().string();
  std::vector<std::string> words = ProcStrings(child, "cmdline");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "./" + program);
  EXPECT_EQ(words[1], "-handleHTTPRequest");
  EXPECT_GT(std::atol(words[2].c_str()), 0);
  std::vector<std::string> environment = ProcStrings(child, "environ");
  std::set<std::string> variables(environment.begin(), environment.end());
  EXPECT_TRUE(variables.count("PATH=/usr/bin:/bin")) << environment.size();
  std::string infoVariable;
  for (const std::string &entry : environment)
    if (entry.rfind("LOGANALYSISINFODIR=", 0) == 0) infoVariable = entry;
  EXPECT_TRUE(Contains(infoVariable, info.substr(0, info.size() - 1))) << infoVariable;
  EXPECT_EQ(ReadLink("/proc/" + std::to_string(child) + "/cwd"),
            ReadLink("/proc/" + std::to_string(subordinatePid) + "/cwd"));

  // Standard input and output on /dev/null, standard error the server's;
  // not one of the server's sockets (the listening one, the connections,
  // the socket to the starter), nor the starter's.
  std::map<int, std::string> fds = Descriptors(child);
  EXPECT_EQ(fds[0], "/dev/null");
  EXPECT_EQ(fds[1], "/dev/null");
  EXPECT_EQ(fds[2], Descriptors(subordinatePid)[2]);
  std::set<std::string> serverSockets = Sockets(subordinatePid);
  EXPECT_GE(serverSockets.size(), 3u);
  for (const std::string &socket : Sockets(child)) {
    EXPECT_FALSE(serverSockets.count(socket)) << socket;
    EXPECT_FALSE(Sockets(starter).count(socket)) << socket;
  }

  // The signals the server ignores stay ignored, none is blocked.
  EXPECT_EQ(StatusValue(child, "SigIgn"), StatusValue(subordinatePid, "SigIgn"));
  EXPECT_EQ(StatusValue(child, "SigBlk"), "0000000000000000");

  // Ended, the child is answered for like any other.
  kill(static_cast<pid_t>(child), SIGKILL);
  Response response = client.Read(false, 10);
  ASSERT_TRUE(response.complete);
  EXPECT_TRUE(Contains(response.body, "ended without an answer")) << response.body;
  Unblock();
  Client again(port);
  again.Send(Get("/?ho+docs-toc"));
  Response page = again.Read();
  ASSERT_TRUE(page.complete);
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
}

TEST_F(RequestStarterTest, EachRequestReadsTheFilesAsTheyAreNow) {
  auto page = [&](const std::string &target) {
    Client client(port);
    client.Send(Get(target));
    Response response = client.Read();
    EXPECT_TRUE(response.complete);
    return response.body;
  };
  const std::string option = "/?ho+maximum_number_of_threads";
  const std::string contents = "/?ho+docs-toc";
  std::string before = page(option);
  EXPECT_TRUE(Contains(before, "maximum_number_of_threads 4 <br>")) << before;
  EXPECT_TRUE(Contains(page(contents), "This is the documentation of"));

  // The default configuration and the dictionary, changed between two
  // requests.
  std::string defaults = ReadFile(info + "DefaultConfig");
  const std::string four = "\nmaximum_number_of_threads 4";
  std::string::size_type at = defaults.find(four);
  ASSERT_NE(at, std::string::npos);
  defaults.replace(at, four.size(), "\nmaximum_number_of_threads 7");
  WriteFile(info + "DefaultConfig", defaults);
  std::string docs;
  for (const auto &entry : std::filesystem::directory_iterator(info + "Languages"))
    if (entry.path().filename().string().starts_with("English-Docs")) docs = entry.path().string();
  ASSERT_FALSE(docs.empty());
  std::string text = ReadFile(docs);
  const std::string sentence = "This is";
  at = text.find(sentence + " the documentation of");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, sentence.size(), "THIS IS");
  WriteFile(docs, text);

  std::string after = page(option);
  EXPECT_TRUE(Contains(after, "maximum_number_of_threads 7 <br>")) << after;
  EXPECT_TRUE(Contains(page(contents), "THIS IS the documentation of"));
}

TEST_F(RequestStarterTest, PagesKeepComingWhenTheStarterIsKilled) {
  std::vector<long> starters;
  ASSERT_TRUE(WaitFor([&] { return (starters = Starters()).size() == 1; }, 10));
  ASSERT_EQ(kill(static_cast<pid_t>(starters.front()), SIGKILL), 0);
  // Collected by the server.
  EXPECT_TRUE(WaitFor([&] { return ParentOf(starters.front()) == -1; }, 10));
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    Client client(port);
    client.Send(Get("/?ho+docs-toc"));
    Response page = client.Read();
    ASSERT_TRUE(page.complete);
    EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(Contains(page.body, "<html")) << page.body;
  }
  // The children are now executed by the server itself.
  BlockRequestChildren();
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  long child = WaitForRequestChild();
  EXPECT_EQ(ParentOf(child), subordinatePid);
  kill(static_cast<pid_t>(child), SIGKILL);
  EXPECT_TRUE(client.Read(false, 10).complete);
  Unblock();
}

}  // namespace
