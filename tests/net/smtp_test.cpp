// SMTP mail and e-mailed views against a real SMTP server (aiosmtpd) on
// loopback.
#include "net/smtp.h"

#include <gd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/hooks.h"
#include "core/md5.h"
#include "gtest/gtest.h"
#include "net/net_test_fixture.h"
#include "net/socket.h"
#include "options/option_catalogue.h"

namespace {

// Runs the Python SMTP sink as a child process with a temporary directory as its mailbox; the
// tests send mail to it and then read back the files it wrote. mailbox is declared before server,
// so it is destroyed after it and the directory outlives the process object that uses it.
struct SMTPServerFixture {
  TempDir mailbox;
  ServerProcess server;
  bool Start() {
    return server.Start(
        {kPython, std::string(QUARVEL_SOURCE_DIR) + "/tests/fixtures/smtp_sink.py", mailbox.path()}, "PORT ");
  }
  // Has a meaning only after Start() has succeeded, since the port belongs to the running process.
  // The result has the host:port form that the smtp_server_hostname option takes.
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
  // The first accepted mail has number 1. The text holds the headers and the body with CRLF line
  // ends, dot stuffing already removed.
  std::string message(int n) const {
    return ReadWholeFile(mailbox.File("message-" + std::to_string(n) + ".eml"));
  }
  // The sender stands on the first line and each recipient on a line of its own, each ended by a
  // plain line feed. These are the addresses of the SMTP dialogue, not those of the To header.
  std::string envelope(int n) const {
    return ReadWholeFile(mailbox.File("message-" + std::to_string(n) + ".env"));
  }
};

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in; inside a helper they would leave only the helper and the test would run on without a
// server. It expands to two statements, so it needs a braced block around it.
#define START_SMTP_SERVER(fixture)                                                       \
  if (!PythonHasModule("aiosmtpd")) GTEST_SKIP() << "python3-aiosmtpd is not installed"; \
  ASSERT_TRUE(fixture.Start()) << fixture.server.output()

// A GIF image drawn with the graphics library.
std::string MakeGIF(int width, int height, int seed) {
  gdImagePtr image = gdImageCreate(width, height);
  int colors[4];
  // The mask keeps red within 0..255: seed 1 gives 40 + 180 = 220 for i = 3, while seed 3 gives
  // 120 + 180 = 300, which becomes 44. Different seeds therefore give different palettes.
  for (int i = 0; i < 4; i++)
    colors[i] = gdImageColorAllocate(image, (seed * 40 + i * 60) & 255, i * 50, 200 - i * 40);
  // A step to the right moves the palette index by seed and a step down moves it by one, modulo 4,
  // so the pattern depends on the seed as well as the colours do.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) gdImageSetPixel(image, x, y, colors[(x * seed + y) % 4]);
  int size = 0;
  void *bytes = gdImageGifPtr(image, &size);
  // The size must be passed, because GIF data contains zero bytes and a plain C string copy would
  // stop at the first one.
  std::string gif(static_cast<char *>(bytes), static_cast<size_t>(size));
  // The bytes were allocated by gd and are separate from the image, so both have to be released,
  // these with gdFree.
  gdFree(bytes);
  gdImageDestroy(image);
  return gif;
}

// The MIME parts of a multipart message, split at the boundary.
std::vector<std::string> Parts(const std::string &message, const std::string &boundary) {
  // Text before the first delimiter is dropped, and each part starts right behind its delimiter.
  // With boundary b, "x--b\r\nA--b\r\nC--b--" gives "\r\nA" and "\r\nC". The leading line break
  // stays on purpose: Header() needs it to find the first header of a part.
  std::vector<std::string> parts;
  std::string delimiter = "--" + boundary;
  size_t at = message.find(delimiter);
  while (at != std::string::npos) {
    size_t start = at + delimiter.size();
    // Two more hyphens mark the closing delimiter, which starts no part. Without this test the
    // tail of the message would be counted as one.
    if (message.compare(start, 2, "--") == 0) break;
    size_t next = message.find(delimiter, start);
    // If no further delimiter follows, the part runs to the end of the message and the loop ends
    // with next.
    parts.push_back(message.substr(start, next == std::string::npos ? std::string::npos : next - start));
    at = next;
  }
  return parts;
}

// The line break in the search text makes the name match only at the start of a line. The value
// begins 4 characters after the name's length: two for the line break and two for the colon and
// blank. A missing header gives an empty string; the name is matched with its exact case.
std::string Header(const std::string &part, const std::string &name) {
  size_t at = part.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  size_t start = at + name.size() + 4;
  return part.substr(start, part.find("\r\n", start) - start);
}

// Headers end at the first empty line; without one the body is empty. The line break in front of
// the next delimiter stays in the result, so the base64 decoder has to pass over it.
std::string Body(const std::string &part) {
  size_t at = part.find("\r\n\r\n");
  return at == std::string::npos ? "" : part.substr(at + 4);
}

// Page buffers for these tests: a std::string behind the opaque type.
struct TestPageBuffers {
  // Constructing the object installs the hooks; it holds no state itself. It has to exist before
  // the first page buffer is made, and every buffer made through it is really a heap-allocated
  // std::string.
  TestPageBuffers() {
    // The requested size is ignored, since the string grows as text is appended.
    hooks.NewPageBuffer = [](ThreadStruct &, unsigned long) {
      return reinterpret_cast<PageBuffer *>(new std::string);
    };
    // The pointer is valid only until the next append or release, so a test that wants to compare
    // later must copy the text first.
    hooks.PageBufferText = [](PageBuffer *buffer) {
      return reinterpret_cast<std::string *>(buffer)->c_str();
    };
    netHooks.AddToPageBuffer_E = [](ThreadStruct &, PageBuffer *buffer, const char *text,
                                    unsigned long count) {
      reinterpret_cast<std::string *>(buffer)->append(text, count);
    };
  }
  // The cast restores the type that was allocated, so that delete runs the right destructor. The
  // pointer is taken by reference and cleared, which leaves no dangling pointer in the globals; a
  // null buffer is accepted.
  static void Release(PageBuffer *&buffer) {
    delete reinterpret_cast<std::string *>(buffer);
    buffer = nullptr;
  }
};

}  // namespace

// Follows a mail all the way: image parts are built, the message is composed around them, sent,
// and taken apart again from what the server stored.
TEST(SMTPMail, ViewMailWithTwoGIFPartsDecodesBackToTheFiles) {
  SMTPServerFixture fixture;
  START_SMTP_SERVER(fixture);
  NetContext context;
  ThreadStruct &ts = context.ts();
  context.Options()["smtp_server_hostname"] = fixture.host();
  context.Options()["return_address"] = "stats@example.org";
  TempDir images;
  // The two images differ in size, palette and pattern, so mixing them up would show in the final
  // comparison.
  std::string first = MakeGIF(40, 30, 1), second = MakeGIF(120, 90, 3);
  WriteWholeFile(images.File("graph.gif"), first);
  WriteWholeFile(images.File("pie.gif"), second);

  // The page refers to its images by the MD5 of their names. A mail reader finds the image only if
  // the part's Content-Id carries the same digest, which is checked further down.
  std::string html = "<html><body><img src=\"cid:" + std::string(MD5String("graph.gif").c_str()) +
                     "\"><img src=\"cid:" + std::string(MD5String("pie.gif").c_str()) + "\"></body></html>";
  // A boundary of its own for each message, in the form of the fixed text.
  const sstring boundary = NewViewEmailBoundary();
  EXPECT_NE(boundary, NewViewEmailBoundary());
  EXPECT_TRUE(boundary.startsWith(sstring(kViewEmailBoundary) + "-"));
  // The 17 characters are the hyphen and 16 more that tell one message from another.
  EXPECT_EQ(boundary.length(), std::strlen(kViewEmailBoundary) + 17);
  std::string imageParts;
  // Both calls append to the same string, so the parts keep the order of the calls. They must be
  // given the boundary that the composed message declares, or a reader could not split them.
  BuildMIMEImagePart_E(ts, images.File("graph.gif").c_str(), "graph.gif", boundary, imageParts);
  BuildMIMEImagePart_E(ts, images.File("pie.gif").c_str(), "pie.gif", boundary, imageParts);
  std::string message = ComposeViewEmailMessage_E(ts, "example.org: Overview", "stats@example.org",
                                                  "first@example.org, second@example.org", "utf-8", boundary,
                                                  html.c_str(), imageParts.c_str());
  ASSERT_FALSE(ts.errorOccurred) << context.ErrorText();
  SendSMTPEmailMessage_E(ts, "first@example.org, second@example.org", message.c_str());
  ASSERT_FALSE(ts.errorOccurred) << context.ErrorText();

  // One comma-separated string became two recipients, the blank after the comma removed, and the
  // sender came from return_address.
  EXPECT_EQ(fixture.envelope(1), "stats@example.org\nfirst@example.org\nsecond@example.org\n");
  std::string received = fixture.message(1);
  // The whole header block is compared, so an additional, missing or reordered header fails too.
  EXPECT_EQ(received.substr(0, received.find("\r\n\r\n")),
            "Subject: example.org: Overview\r\nFrom: stats@example.org\r\nReply-to: stats@example.org\r\n"
            "To: first@example.org, second@example.org\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/related; boundary=\"" +
                std::string(boundary.c_str()) + "\"");
  EXPECT_NE(received.find("\r\n--" + std::string(boundary.c_str()) + "--\r\n"), std::string::npos);

  std::vector<std::string> parts = Parts(received, boundary.c_str());
  // One part for the page and one for each image.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(Header(parts[0], "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Header(parts[0], "Content-Transfer-Encoding"), "base64");
  EXPECT_EQ(DecodeBase64(Body(parts[0])), html);
  const char *names[] = {"graph.gif", "pie.gif"};
  const std::string *files[] = {&first, &second};
  for (int i = 0; i < 2; i++) {
    // Part 0 is the page, so image i is found in part i + 1.
    const std::string &part = parts[static_cast<size_t>(i) + 1];
    EXPECT_EQ(Header(part, "Content-Type"), std::string("image/gif; name=\"") + names[i] + "\"");
    EXPECT_EQ(Header(part, "Content-Location"), names[i]);
    EXPECT_EQ(Header(part, "Content-Id"), "<" + std::string(MD5String(names[i]).c_str()) + ">");
    EXPECT_EQ(Header(part, "Content-Transfer-Encoding"), "base64");
    EXPECT_EQ(Header(part, "Content-Disposition"), std::string("inline; filename=\"") + names[i] + "\"");
    EXPECT_EQ(DecodeBase64(Body(part)), *files[i]) << names[i];
  }
}

// Mixes bare line feeds, CRLF, lines starting with dots and an unfinished last line in a single
// body.
TEST(SMTPMail, BodyIsSentWithCRLFAndDotStuffed) {
  SMTPServerFixture fixture;
  START_SMTP_SERVER(fixture);
  NetContext context;
  context.Options()["smtp_server_hostname"] = fixture.host();
  context.Options()["return_address"] = "stats@example.org";
  // A line with a lone dot ends the mail in SMTP, so the sender doubles each leading dot: "."
  // travels as ".." and ".hidden line" as "..hidden line". Without that, the text from the lone
  // dot on, here "end", would not arrive as part of the mail. The last line has no line end and
  // gets one.
  SendSMTPEmailMessage_E(
      context.ts(), "admin@example.org",
      "Subject: Build finished\n\nfirst line\n.hidden line\n..two dots\r\nlast line\n.\nend");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  // The server removed the stuffing again: every line arrived as written.
  EXPECT_EQ(
      fixture.message(1),
      "Subject: Build finished\r\n\r\nfirst line\r\n.hidden line\r\n..two dots\r\nlast line\r\n.\r\nend\r\n");
}

TEST(SMTPMail, SameImageNameIsAddedOnce) {
  NetContext context;
  TestPageBuffers buffers;
  TempDir images;
  WriteWholeFile(images.File("bar.gif"), MakeGIF(10, 10, 2));
  GlobalsStruct &gs = context.gs();
  // The function under test takes neither buffer nor boundary as an argument but reads both from
  // the globals, so they must be set before the first call.
  gs.mimeImagesBuffer = hooks.NewPageBuffer(context.ts(), 100);
  gs.mimeBoundary = NewViewEmailBoundary();
  AddImageToMIMEImagesBuffer_E(context.ts(), images.File("bar.gif").c_str(), "bar.gif");
  // A copy, because the second call could change the text behind the pointer.
  std::string once = hooks.PageBufferText(gs.mimeImagesBuffer);
  AddImageToMIMEImagesBuffer_E(context.ts(), images.File("bar.gif").c_str(), "bar.gif");
  EXPECT_EQ(std::string(hooks.PageBufferText(gs.mimeImagesBuffer)), once);
  // A part starts with a line break, so that its delimiter stands at the start of a line whatever
  // comes before it.
  EXPECT_EQ(once.substr(0, 2), "\r\n");
  // A name not used before, so the call gets as far as reading the file, and the error names the
  // path it tried.
  AddImageToMIMEImagesBuffer_E(context.ts(), images.File("missing.gif").c_str(), "missing.gif");
  EXPECT_EQ(context.ErrorText(), "{ERROR_READ_FILE}");
  EXPECT_EQ(context.Param("PARAM1"), images.File("missing.gif"));
  // The test made this buffer and has to free it.
  TestPageBuffers::Release(gs.mimeImagesBuffer);
}

// Values that end up in a header line or an SMTP command must not be able to end that line and
// start another. Subject, image name, recipients and sender are tried in turn.
TEST(SMTPMail, HeaderValuesWithLineBreaksAreRefused) {
  SMTPServerFixture fixture;
  START_SMTP_SERVER(fixture);
  {
    // Each case has its own context, since an error left over from an earlier case would make a
    // later check pass.
    NetContext context;
    ComposeViewEmailMessage_E(context.ts(), "Hi\r\nBcc: evil@example.org", "stats@example.org",
                              "first@example.org", "", NewViewEmailBoundary(), "<html></html>", "");
    EXPECT_TRUE(context.ts().errorOccurred);
  }
  {
    NetContext context;
    std::string parts;
    // /dev/null exists, so a missing file cannot be the reason for the error.
    BuildMIMEImagePart_E(context.ts(), "/dev/null", "x.gif\r\nContent-Type: text/html",
                         NewViewEmailBoundary(), parts);
    EXPECT_TRUE(context.ts().errorOccurred);
  }
  const char *recipients[] = {"first@example.org\r\nRCPT TO:<evil@example.org>",
                              "a@example.org>, <b@example.org"};
  for (const char *to : recipients) {
    NetContext context;
    context.Options()["smtp_server_hostname"] = fixture.host();
    context.Options()["return_address"] = "stats@example.org";
    SendSMTPEmailMessage_E(context.ts(), to, "Subject: x\n\nbody\n");
    EXPECT_TRUE(context.ts().errorOccurred) << to;
  }
  {
    NetContext context;
    context.Options()["smtp_server_hostname"] = fixture.host();
    context.Options()["return_address"] = "stats@example.org\r\nRCPT TO:<evil@example.org>";
    SendSMTPEmailMessage_E(context.ts(), "first@example.org", "Subject: x\n\nbody\n");
    EXPECT_TRUE(context.ts().errorOccurred);
  }
  // No case got as far as a stored mail: the first one would be number 1, and a file that is not
  // there reads as empty.
  EXPECT_EQ(ReadWholeFile(fixture.mailbox.File("message-1.env")), "");
}

TEST(SMTPMail, RecipientsAreTrimmedAndEmptyOnesSkipped) {
  SMTPServerFixture fixture;
  START_SMTP_SERVER(fixture);
  NetContext context;
  context.Options()["smtp_server_hostname"] = fixture.host();
  context.Options()["return_address"] = "stats@example.org";
  // Splits into three pieces: the middle one is empty and is skipped, the outer ones lose their
  // blanks.
  SendSMTPEmailMessage_E(context.ts(), " one@example.org,,two@example.org ", "Subject: x\n\nbody\n");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_EQ(fixture.envelope(1), "stats@example.org\none@example.org\ntwo@example.org\n");

  // After trimming nothing is left, and a mail without a recipient is an error rather than a
  // silent success.
  SendSMTPEmailMessage_E(context.ts(), " , ", "Subject: x\n\nbody\n");
  EXPECT_TRUE(context.ts().errorOccurred);
}

TEST(SMTPMail, RefusedRecipientStopsTheMail) {
  SMTPServerFixture fixture;
  START_SMTP_SERVER(fixture);
  NetContext context;
  context.Options()["smtp_server_hostname"] = fixture.host();
  context.Options()["return_address"] = "stats@example.org";
  // The first recipient is accepted and the second refused. The mail goes to nobody in that case,
  // not just to the accepted one.
  SendSMTPEmailMessage_E(context.ts(), "ok@example.org,refused@example.org", "Subject: x\n\nbody\n");
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(), "{ERROR_UNEXPECTED_SERVER_RESPONSE}");
  EXPECT_EQ(context.Param("PARAM1"), "SMTP");
  // The second parameter holds the server's reply, which starts with its three-digit code.
  EXPECT_EQ(context.Param("PARAM2").substr(0, 3), "550");
  EXPECT_EQ(ReadWholeFile(fixture.mailbox.File("message-1.env")), "");
}

TEST(SMTPMail, UnreachableServerIsARefusedConnection) {
  unsigned short port;
  {
    // The listener lives only in this block. Its port number is kept, and after the block nothing
    // listens there.
    LoopbackListener closed;
    port = closed.port();
  }
  NetContext context;
  std::string server = "127.0.0.1:" + std::to_string(port);
  context.Options()["smtp_server_hostname"] = server;
  context.Options()["return_address"] = "stats@example.org";
  SendSMTPEmailMessage_E(context.ts(), "admin@example.org", "Subject: x\n\nbody\n");
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(), "{ERROR_SMTP_SERVER_REFUSED_CONNECTION}");
  EXPECT_EQ(context.Param("PARAM1"), server);
}

TEST(SMTPMail, ClosedConnectionOrMissingReplyIsAFailure) {
  // One peer closes at once; the other greets and closes after HELO.
  const char *scripts[] = {"", "220 mail.example.org ready\r\n"};
  for (const char *greeting : scripts) {
    LoopbackListener listener;
    // The peer needs a thread of its own, because the sending function blocks while it waits for
    // replies.
    std::thread peer([&listener, greeting] {
      int fd = listener.Accept();
      if (fd < 0) return;
      // An empty greeting sends nothing. MSG_NOSIGNAL turns a connection already closed by the
      // other side into an error return instead of a signal that would end the test program.
      send(fd, greeting, strlen(greeting), MSG_NOSIGNAL);
      if (*greeting) {
        char buffer[256];
        // Waits for the client's first command before closing, so that the failure is the missing
        // reply to it and not the greeting.
        recv(fd, buffer, sizeof buffer, 0);
      }
      close(fd);
    });
    NetContext context;
    context.Options()["smtp_server_hostname"] = "127.0.0.1:" + std::to_string(listener.port());
    context.Options()["return_address"] = "stats@example.org";
    SendSMTPEmailMessage_E(context.ts(), "admin@example.org", "Subject: x\n\nbody\n");
    // Must come before the assertions: a failed ASSERT returns from the test, and destroying a
    // thread that was not joined terminates the program.
    peer.join();
    ASSERT_TRUE(context.ts().errorOccurred) << greeting;
    EXPECT_EQ(context.ErrorText(), "{ERROR_UNEXPECTED_SERVER_RESPONSE}");
    EXPECT_EQ(context.Param("PARAM1"), "SMTP");
  }
}

namespace {

// The log shared by the hooks, reachable from lambdas that capture nothing. It lives as long as
// the program, so a test clears it before use.
std::vector<std::string> &Calls() {
  static std::vector<std::string> calls;
  return calls;
}

}  // namespace

TEST(SendViewByEmail, StopsBeforeRenderingWithoutUsableAddresses) {
  // Each row spoils one setting and leaves the others usable, so the error can be told apart. A
  // placeholder mailbox counts as no address at all.
  struct Case {
    const char *server, *to, *from, *error;
  } cases[] = {
      {"", "admin@example.org", "stats@example.org", "{ERROR_NO_SMTP_SERVER}"},
      {"mail.example.org", "", "stats@example.org", "{ERROR_NO_ADDRESS_FOR_SVBE}"},
      {"mail.example.org", kPlaceholderMailbox, "stats@example.org", "{ERROR_NO_ADDRESS_FOR_SVBE}"},
      {"mail.example.org", "admin@example.org", "", "{ERROR_NO_RETURN_ADDRESS_FOR_SVBE}"},
      {"mail.example.org", "admin@example.org", kPlaceholderMailbox, "{ERROR_NO_RETURN_ADDRESS_FOR_SVBE}"},
      {"mail.example.org", "admin@example.org", kSecondPlaceholderMailbox,
       "{ERROR_NO_RETURN_ADDRESS_FOR_SVBE}"},
  };
  for (const Case &c : cases) {
    NetContext context;
    Calls().clear();
    netHooks.PrepareEmailedView_E = [](ThreadStruct &) { Calls().push_back("prepare"); };
    netHooks.GenerateEmailedView_E = [](ThreadStruct &, const sstring &) { Calls().push_back("render"); };
    context.Options()["smtp_server_hostname"] = c.server;
    context.Options()["view_email_address"] = c.to;
    context.Options()["return_address"] = c.from;
    SendViewByEmail_E(context.ts());
    EXPECT_EQ(context.ErrorText(), c.error) << c.server << " " << c.to << " " << c.from;
    // The addresses are checked first, so no work is spent on a view that could not be mailed.
    EXPECT_TRUE(Calls().empty());
  }
}

TEST(SendViewByEmail, RendersTheConfiguredViewIntoAFreshImageBuffer) {
  NetContext context;
  TestPageBuffers buffers;
  context.Options()["smtp_server_hostname"] = "mail.example.org";
  context.Options()["view_email_address"] = "admin@example.org";
  context.Options()["return_address"] = "stats@example.org";
  context.Options()["view_to_send_by_email"] = "Pages";
  // Called before this test sets the view hooks, and the error says so; hooks from an earlier test
  // must be gone by now.
  SendViewByEmail_E(context.ts());
  EXPECT_EQ(context.ErrorText(), "mailing statistics views is not available yet");
  // The error stays set until it is cleared and would spoil the check after the second call.
  context.ClearError();

  Calls().clear();
  netHooks.PrepareEmailedView_E = [](ThreadStruct &) { Calls().push_back("prepare"); };
  // Notes whether the image buffer is in place at the moment of rendering, when images would be
  // added to it.
  netHooks.GenerateEmailedView_E = [](ThreadStruct &ts, const sstring &view) {
    Calls().push_back(std::string("render ") + view.c_str() +
                      (ts.globals->mimeImagesBuffer ? " with buffer" : ""));
  };
  SendViewByEmail_E(context.ts());
  EXPECT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"prepare", "render Pages with buffer"}));
  // The buffer is still in the globals after the call, so the test releases it.
  TestPageBuffers::Release(context.gs().mimeImagesBuffer);
}
