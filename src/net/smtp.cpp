/*
 * Runs an SMTP exchange to send a mail, and composes the multipart message of an e-mailed view.
 * SendSMTPEmailMessage_E checks its addresses before it connects, then alternates commands and
 * replies through one SMTPDialogue, which owns the socket until the call returns.
 * SendViewByEmail_E puts a fresh image buffer and boundary into the thread's globals before the
 * view is generated; AddImageToMIMEImagesBuffer_E appends to that buffer and uses that boundary.
 * ComposeViewEmailMessage_E must get the same boundary, or its delimiters will not match those of
 * the image parts.
 */
#include "net/smtp.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/md5.h"
#include "core/thread_struct.h"
#include "net/base64.h"
#include "net/hostnames.h"
#include "net/net_hooks.h"
#include "net/net_trace.h"
#include "net/server_response.h"
#include "net/socket.h"
#include "options/option_catalogue.h"

namespace {

void Trace(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeNetwork, line);
}

// CR LF ends an SMTP command and a mail header line, so a value with either character could begin
// a line of its own. One of the two is enough to refuse it.
bool HasLineBreak(const sstring &text) {
  return text.contains('\r') || text.contains('\n');
}

// Drops spaces and tabs at both ends only: " a b " gives "a b". Text made up of blanks leaves
// start equal to end and gives "".
sstring Trim(const sstring &text) {
  unsigned long start = 0, end = text.length();
  while (start < end && (text[start] == ' ' || text[start] == '\t')) start++;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) end--;
  return text.substr(start, end - start);
}

// An envelope address must not end the command line or its angle brackets.
bool ValidEnvelopeAddress(const sstring &address) {
  return !HasLineBreak(address) && !address.contains('<') && !address.contains('>');
}

// The message with CR LF line ends, every line that begins with "." given
// one more, and the end-of-data line ".".
std::string DataText(const char *message) {
  std::string out;
  size_t length = strlen(message);
  // An estimate of the bytes that line ends and doubled dots add; the string still grows if they
  // need more.
  out.reserve(length + length / 40 + 8);
  bool lineStart = true;
  for (size_t i = 0; i < length; i++) {
    char c = message[i];
    // In the data a lone "." means the end, and the receiver removes one leading dot from other
    // lines. So "\n.\nx" goes out as "\r\n..\r\nx" and arrives as it was.
    if (lineStart && c == '.') out += '.';
    lineStart = false;
    if (c == '\n') {
      out += "\r\n";
      lineStart = true;
    } else if (c == '\r' && i + 1 < length && message[i + 1] == '\n') {
      // CR LF: written with the LF
    } else {
      out += c;
    }
  }
  // The closing "." counts only on a line of its own, so an unfinished last line is ended first:
  // "ab" becomes "ab\r\n.\r\n". An empty message gives just ".\r\n".
  if (!lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

// One SMTP connection.
class SMTPDialogue {
 public:
  explicit SMTPDialogue(ThreadStruct &ts) : ts_(ts) {}
  // Runs on every return path of SendSMTPEmailMessage_E, so a failed step there needs no clean-up.
  // The pointer is null when Connect_E was never reached.
  ~SMTPDialogue() {
    if (socket_) {
      if (socket_->open) socket_->Close();
      delete socket_;
    }
  }

  void Connect_E(const sstring &server) {
    sstring host;
    unsigned short port;
    SplitHostAndPort(server, 25, host, port);
    // With error reporting off, a refused connection only sets failed, which is turned into a
    // translated message below. The error flag is tested first because a name lookup can raise an
    // error without setting failed. The pointer is stored before either test, so the destructor
    // deletes the socket in both cases.
    socket_ = OpenSocket_E(ts_, host.c_str(), port, false, false);
    CHECK_E_VOID(ts_);
    if (socket_->failed) {
      SetLanguageModuleLocalVariable_E(ts_, "PARAM1", InertText(server));
      CHECK_E_VOID(ts_);
      RAISE_ERROR(ts_, "{ERROR_SMTP_SERVER_REFUSED_CONNECTION}");
      return;
    }
  }

  // Reads a reply that must begin with expected; nothing (a closed or
  // silent connection) is a failure too.
  sstring Expect_E(const char *expected, bool reportMismatch = true) {
    // With reportMismatch false an empty reply raises nothing here, so the caller must test the
    // text itself, as the DATA step does.
    sstring reply = GetResponseFromServer_E(ts_, socket_, "SMTP", reportMismatch, expected);
    CHECK_E(ts_, sstring());
    if (reply.empty() && reportMismatch) {
      RaiseUnexpectedServerResponse(ts_, "SMTP", "(connection closed without a reply)", __FILE__, __LINE__);
      return sstring();
    }
    return reply;
  }

  // Adds the line end itself, so callers pass the bare command. It does not look for line breaks
  // inside; envelope addresses are tested before the connection is made.
  void Command_E(const sstring &command) {
    socket_->WriteString_E(command + "\r\n");
    CHECK_E_VOID(ts_);
    Trace(ts_, sstring("Sent command: ") + command);
  }

  // The dialogue keeps ownership: a caller may write to or close the socket but must not delete
  // it.
  PISocket *socket() { return socket_; }

 private:
  ThreadStruct &ts_;
  PISocket *socket_ = nullptr;
};

}  // namespace

void SendSMTPEmailMessage_E(ThreadStruct &ts, const char *recipients, const char *message) {
  // Options and recipients are examined before any connection, so a wrong setting causes no
  // network traffic.
  sstring server = NetOptionText_E(ts, "smtp_server_hostname");
  CHECK_E_VOID(ts);
  sstring from = NetOptionText_E(ts, "return_address");
  CHECK_E_VOID(ts);
  if (server.empty()) {
    RAISE_ERROR(ts, "{ERROR_NO_SMTP_SERVER}");
    return;
  }
  // An empty return address passes and gives "MAIL FROM:<>", the null sender of SMTP.
  if (!ValidEnvelopeAddress(from)) {
    RaisePlain(ts, "The return address of the mail contains a line break or an angle bracket", __FILE__,
               __LINE__);
    return;
  }
  std::vector<sstring> addresses;
  const char *p = recipients ? recipients : "";
  // "a@x, ,b@x" is cut into "a@x", " " and "b@x"; the middle piece trims to nothing and is
  // skipped. A repeated address is kept and gets its own RCPT TO.
  for (;;) {
    const char *comma = strchr(p, ',');
    sstring piece = comma ? sstring(p, static_cast<unsigned long>(comma - p)) : sstring(p);
    piece = Trim(piece);
    if (!piece.empty()) {
      if (!ValidEnvelopeAddress(piece)) {
        // At most 200 characters of the address are quoted, which bounds the length of the error
        // text.
        RaisePlain(ts,
                   sstring("The mail recipient ") + piece.substr(0, 200) +
                       " contains a line break or an angle bracket",
                   __FILE__, __LINE__);
        return;
      }
      addresses.push_back(piece);
    }
    if (!comma) break;
    p = comma + 1;
  }
  if (addresses.empty()) {
    RaisePlain(ts, "The mail has no recipient", __FILE__, __LINE__);
    return;
  }

  SMTPDialogue smtp(ts);
  smtp.Connect_E(server);
  CHECK_E_VOID(ts);
  // The server speaks first. Its greeting has to be read before HELO is sent, or each later reply
  // would be matched with the wrong command.
  smtp.Expect_E("220");
  CHECK_E_VOID(ts);
  const char *localName = GetLocalHostname_E(ts);
  CHECK_E_VOID(ts);
  smtp.Command_E(sstring("HELO ") + localName);
  CHECK_E_VOID(ts);
  smtp.Expect_E("250");
  CHECK_E_VOID(ts);
  smtp.Command_E(sstring("MAIL FROM:<") + from + ">");
  CHECK_E_VOID(ts);
  smtp.Expect_E("250");
  CHECK_E_VOID(ts);
  // A failure for one recipient returns before DATA, so the message then goes to none of them.
  for (const sstring &address : addresses) {
    smtp.Command_E(sstring("RCPT TO:<") + address + ">");
    CHECK_E_VOID(ts);
    smtp.Expect_E("250");
    CHECK_E_VOID(ts);
  }
  smtp.Command_E("DATA");
  CHECK_E_VOID(ts);
  // Mismatch reporting is off here so that the socket can be closed before the error is raised,
  // and so that a missing reply gets its own wording.
  sstring reply = smtp.Expect_E("354", false);
  CHECK_E_VOID(ts);
  if (!reply.startsWith("354")) {
    smtp.socket()->Close();
    RaiseUnexpectedServerResponse(ts, "SMTP", reply.empty() ? sstring("(no reply to DATA)") : reply, __FILE__,
                                  __LINE__);
    return;
  }
  std::string text = DataText(message ? message : "");
  // Sent by length rather than through Command_E, so the mail text is not traced and gets no
  // further line end.
  smtp.socket()->WriteDataFully_E(reinterpret_cast<const unsigned char *>(text.data()), text.size());
  CHECK_E_VOID(ts);
  // This reply is what confirms that the server took the message; having written all the bytes is
  // not enough.
  smtp.Expect_E("250");
  CHECK_E_VOID(ts);
  smtp.socket()->Close();
}

// Base64 text contains no "-", so no encoded line can be mistaken for a delimiter made from this
// boundary.
sstring NewViewEmailBoundary() {
  return sstring(kViewEmailBoundary) + "-" + RandomSuffix().c_str();
}

std::string ComposeViewEmailMessage_E(ThreadStruct &ts, const sstring &subject, const sstring &returnAddress,
                                      const sstring &viewEmailAddress, const sstring &charset,
                                      const sstring &boundary, const char *html, const char *imageParts) {
  // Tested before any text is built, so a refusal returns an empty string and never part of a
  // message.
  if (HasLineBreak(subject) || HasLineBreak(returnAddress) || HasLineBreak(viewEmailAddress) ||
      HasLineBreak(charset)) {
    RaisePlain(ts, "A header line of the mail (subject, sender or recipient) contains a line break", __FILE__,
               __LINE__);
    return std::string();
  }
  // The page in base64: its lines hold only the 64 letters and "=".
  std::string body;
  // An empty page skips the encoder because fmemopen may fail for a size of zero.
  const size_t length = html ? strlen(html) : 0;
  if (length == 0) {
    body = "\r\n";
  } else {
    // A memory stream lets the page use the same encoder as the image files. It is opened for
    // reading only, so the cast does not lead to a write into html.
    FILE *page = fmemopen(const_cast<char *>(html), length, "r");
    if (!page) {
      RaisePlain(ts, "The page of the mail could not be encoded", __FILE__, __LINE__);
      return std::string();
    }
    Base64EncodeFile_E(ts, page, body, "the page of the mail");
    // Closed before the error test, so the stream is released when encoding fails too.
    fclose(page);
    CHECK_E(ts, std::string());
  }
  // MIME puts "--" before the boundary on a delimiter line and another "--" after it on the last
  // one: boundary "==X-1" gives "--==X-1" and finally "--==X-1--". The Content-Type header names
  // it without the added dashes.
  const std::string delimiter = std::string("--") + boundary.c_str();
  std::string m;
  m += std::string("Subject: ") + subject.c_str() + "\r\n";
  m += std::string("From: ") + returnAddress.c_str() + "\r\n";
  m += std::string("Reply-to: ") + returnAddress.c_str() + "\r\n";
  m += std::string("To: ") + viewEmailAddress.c_str() + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  // The quotation marks are needed because the boundary contains "=", which MIME does not allow in
  // an unquoted value.
  m += std::string("Content-Type: multipart/related; boundary=\"") + boundary.c_str() + "\"\r\n";
  m += "\r\n";
  m += "This is a MIME-encoded HTML message; you need a MIME-compliant mail client to read it. (2)\r\n";
  m += "\r\n";
  m += delimiter + "\r\n";
  m += "Content-Transfer-Encoding: base64\r\n";
  // The line is left open so that the charset can join it; the "\r\n\r\n" below ends both this
  // line and the header of the part.
  m += "Content-Type: text/html";
  if (!charset.empty()) m += std::string("; charset=") + charset.c_str();
  m += "\r\n\r\n";
  m += body;
  // Parts made by BuildMIMEImagePart_E begin with their own line end and delimiter, so nothing has
  // to be put between them and the page.
  m += imageParts ? imageParts : "";
  m += "\r\n";
  m += delimiter + "--\r\n";
  m += "\r\n\r\n\r\n";
  return m;
}

void BuildMIMEImagePart_E(ThreadStruct &ts, const sstring &filePath, const sstring &imageName,
                          const sstring &boundary, std::string &out) {
  // The name stands between quotation marks in two of the headers below, where a further mark
  // would end it early.
  if (HasLineBreak(imageName) || imageName.contains('"')) {
    RaisePlain(ts, "An image name of the mail contains a line break or a quotation mark", __FILE__, __LINE__);
    return;
  }
  FILE *file = fopen(filePath.c_str(), "rb");
  if (!file) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(filePath));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_READ_FILE}");
    return;
  }
  const char *name = imageName.c_str();
  out += "\r\n";
  out += std::string("--") + boundary.c_str() + "\r\n";
  // The type is fixed, whatever the file holds, so the caller must pass a GIF.
  out += std::string("Content-Type: image/gif; name=\"") + name + "\"\r\n";
  out += std::string("Content-Location: ") + name + "\r\n";
  out += std::string("Content-Description: ") + name + "\r\n";
  // The digest depends on the name alone, so the same image name gives the same id in every
  // message.
  out += std::string("Content-Id: <") + MD5String(imageName).c_str() + ">\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += std::string("Content-Disposition: inline; filename=\"") + name + "\"\r\n";
  out += "\r\n";
  Base64EncodeFile_E(ts, file, out, filePath.c_str());
  fclose(file);
  CHECK_E_VOID(ts);
}

void AddImageToMIMEImagesBuffer_E(ThreadStruct &ts, const sstring &filePath, const sstring &imageName) {
  GlobalsStruct &gs = *ts.globals;
  if (!gs.mimeImagesBuffer) {
    RaisePlain(ts, "No e-mailed view is being composed", __FILE__, __LINE__);
    return;
  }
  REQUIRE_HOOK_VOID(ts, PageBufferText, kWebPagesCapability);
  const char *existing = hooks.PageBufferText(gs.mimeImagesBuffer);
  // The search text includes the header name and the line end, so "bar.gif" matches neither
  // "sidebar.gif" nor "bar.gif.old". An image used several times in a view is thus stored once.
  if (existing && strstr(existing, (sstring("Content-Location: ") + imageName + "\r\n").c_str())) return;
  // Built in a local string first, so an encoding failure leaves no half-written part in the
  // shared buffer.
  std::string part;
  BuildMIMEImagePart_E(ts, filePath, imageName, gs.mimeBoundary, part);
  CHECK_E_VOID(ts);
  AddToPageBuffer_E(ts, gs.mimeImagesBuffer, part.data(), part.size());
  CHECK_E_VOID(ts);
}

namespace {

// Expands a dictionary text and adds it to the page.
void AddProcessed_E(ThreadStruct &ts, const char *text) {
  REQUIRE_HOOK_VOID(ts, ProcessDocPage_E, kDictionaryCapability);
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  char *expanded = hooks.ProcessDocPage_E(ts, text, true);
  CHECK_E_VOID(ts);
  hooks.AddToCGIPage_E(ts, expanded ? expanded : "");
  CHECK_E_VOID(ts);
}

// For fixed markup with no names in braces to expand; text that has them goes through
// AddProcessed_E.
void AddPlain_E(ThreadStruct &ts, const char *text) {
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, text);
  CHECK_E_VOID(ts);
}

// The page that tells a browser the view has been sent.
void ShowViewSentPage_E(ThreadStruct &ts) {
  GlobalsStruct &gs = *ts.globals;
  if (!RequirePageOutput_E(ts)) return;
  // The hooks are tested before any global is changed, so a missing one leaves the page state as
  // it was.
  REQUIRE_SEAM(ts, netHooks.ClearConfigurationMode, "the option catalogue", );
  REQUIRE_SEAM(ts, netHooks.ProgressPageShown, "progress reporting", );
  REQUIRE_SEAM(ts, netHooks.GenerateTitleBar_E, "the administration pages", );
  gs.interactive = true;
  gs.pageStarted = false;
  netHooks.ClearConfigurationMode(ts);
  // When a progress page was shown, the new page is collected in a buffer of its own, written as a
  // result page and registered with the top thread. Otherwise it takes only the ordinary path
  // through SendCGIPage_E.
  bool captured = netHooks.ProgressPageShown(ts);
  if (captured) {
    // The new buffer is made before the old one is deleted, so a failure here leaves gs.pageBuffer
    // valid.
    PageBuffer *buffer = hooks.NewPageBuffer(ts, 100);
    CHECK_E_VOID(ts);
    DeleteThroughHook(gs.pageBuffer);
    gs.pageBuffer = buffer;
  }
  hooks.StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddPlain_E(ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n");
  CHECK_E_VOID(ts);
  AddProcessed_E(ts, "<html><head><title>{SEND_VIEW_BY_EMAIL_TITLE}</title>\n");
  CHECK_E_VOID(ts);
  AddPlain_E(ts, "<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  netHooks.GenerateTitleBar_E(ts, "{SEND_VIEW_BY_EMAIL_TITLE}");
  CHECK_E_VOID(ts);
  AddProcessed_E(ts, "{SEND_VIEW_BY_EMAIL_TEXT}\n");
  CHECK_E_VOID(ts);
  AddPlain_E(ts, "</body></html>\n");
  CHECK_E_VOID(ts);
  hooks.CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  if (captured && gs.pageBuffer) {
    const char *text = hooks.PageBufferText(gs.pageBuffer);
    hooks.WriteResultPage_E(ts, text ? text : "");
    CHECK_E_VOID(ts);
    topTS->globals->RegisterStatusPageBuffer(reinterpret_cast<unsigned long>(&gs), gs.pageBuffer);
    // Cleared so that this thread no longer uses the buffer it has just registered under the
    // address of its globals.
    gs.pageBuffer = nullptr;
  }
  hooks.SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
}

}  // namespace

void SendViewByEmail_E(ThreadStruct &ts) {
  GlobalsStruct &gs = *ts.globals;
  sstring server = NetOptionText_E(ts, "smtp_server_hostname");
  CHECK_E_VOID(ts);
  sstring viewAddress = NetOptionText_E(ts, "view_email_address");
  CHECK_E_VOID(ts);
  sstring returnAddress = NetOptionText_E(ts, "return_address");
  CHECK_E_VOID(ts);
  sstring view = NetOptionText_E(ts, "view_to_send_by_email");
  CHECK_E_VOID(ts);
  // The settings are tested in a fixed order, so when several are missing only the first is
  // reported.
  if (server.empty()) {
    RAISE_ERROR(ts, "{ERROR_NO_SMTP_SERVER}");
    return;
  }
  if (viewAddress.empty() || viewAddress == kPlaceholderMailbox || viewAddress == kSecondPlaceholderMailbox) {
    RAISE_ERROR(ts, "{ERROR_NO_ADDRESS_FOR_SVBE}");
    return;
  }
  if (returnAddress.empty() || returnAddress == kPlaceholderMailbox ||
      returnAddress == kSecondPlaceholderMailbox) {
    RAISE_ERROR(ts, "{ERROR_NO_RETURN_ADDRESS_FOR_SVBE}");
    return;
  }
  REQUIRE_SEAM(ts, netHooks.PrepareEmailedView_E, "mailing statistics views", );
  REQUIRE_SEAM(ts, netHooks.GenerateEmailedView_E, "mailing statistics views", );
  REQUIRE_HOOK_VOID(ts, NewPageBuffer, kWebPagesCapability);
  netHooks.PrepareEmailedView_E(ts);
  CHECK_E_VOID(ts);
  PageBuffer *images = hooks.NewPageBuffer(ts, 100);
  CHECK_E_VOID(ts);
  // Drops images left from an earlier message, whose parts carry that message's boundary.
  DeleteThroughHook(gs.mimeImagesBuffer);
  gs.mimeImagesBuffer = images;
  // Must be set before the view is generated, because images added meanwhile write this boundary
  // into their delimiters.
  gs.mimeBoundary = NewViewEmailBoundary();
  netHooks.GenerateEmailedView_E(ts, view);
  CHECK_E_VOID(ts);
  // Reached only when generation raised no error, so the page never reports a mail that failed.
  if (gs.cgiRequest) {
    ShowViewSentPage_E(ts);
    CHECK_E_VOID(ts);
  }
}
