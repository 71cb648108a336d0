// SMTP mail (RFC 821 dialogue through the server of smtp_server_hostname)
// and the MIME multipart/related messages of e-mailed views, whose GIF
// images travel as base64 parts named by the MD5 digest of the image name.
//
// Header values and envelope addresses holding a CR or LF are refused; the
// body is dot-stuffed; a closed connection or an empty reply is a failure.
#pragma once

#include <string>

#include "core/sstring.h"

struct ThreadStruct;

// The start of the boundary of every e-mailed view; each message adds "-"
// and random hexadecimal digits (ViewEmailBoundary).
inline constexpr char kViewEmailBoundary[] = "==LogAnalysis-Boundary-Related";

// A new boundary for one message: kViewEmailBoundary, "-" and 16 random
// hexadecimal digits.
sstring NewViewEmailBoundary();

// Sends message (header lines, an empty line and the body; lines ended by
// LF or CR LF) to every address of the comma-separated recipients, through
// smtp_server_hostname ("host" or "host:port", port 25 by default), from
// return_address.  Blanks around each address are dropped and empty pieces
// skipped.
void SendSMTPEmailMessage_E(ThreadStruct &ts, const char *recipients, const char *message);

// The whole message of an e-mailed view: the header (Subject, From,
// Reply-to, To, MIME-Version, Content-Type multipart/related with the
// boundary), the preamble, the HTML part in base64 (charset given when not
// empty: no text of the page, whatever a log put into it, can end the part),
// the image parts of imageParts, and the closing delimiter.  A subject or
// address holding a CR or LF is refused.
std::string ComposeViewEmailMessage_E(ThreadStruct &ts, const sstring &subject, const sstring &returnAddress,
                                      const sstring &viewEmailAddress, const sstring &charset,
                                      const sstring &boundary, const char *html, const char *imageParts);

// Appends to out the image part of the GIF file at filePath under
// imageName, after a delimiter of boundary.  The name may not hold a CR, LF
// or double quotation mark.
void BuildMIMEImagePart_E(ThreadStruct &ts, const sstring &filePath, const sstring &imageName,
                          const sstring &boundary, std::string &out);

// Adds the image part of filePath under imageName to
// GlobalsStruct::mimeImagesBuffer (with GlobalsStruct::mimeBoundary), once
// per name and message.
void AddImageToMIMEImagesBuffer_E(ThreadStruct &ts, const sstring &filePath, const sstring &imageName);

// The action "send_view_by_email": checks the mail options (a view address
// or return address still at a placeholder of the built-in defaults,
// kPlaceholderMailbox and kSecondPlaceholderMailbox, counts as missing),
// renders the
// view view_to_send_by_email as a mail and sends it; for a web request a
// result page follows.
void SendViewByEmail_E(ThreadStruct &ts);
