// Base64 encoding (RFC 2045 alphabet and "=" padding) of a whole file, in
// lines of 72 characters each ended by CR LF; the body of every image part
// of an e-mailed view.  Every call keeps its own state, so encodings may run
// on several threads at once.
#pragma once

#include <cstdio>
#include <string>

struct ThreadStruct;
class PageBuffer;

// Appends to out the encoding of everything from the file's current
// position to its end, always ended by CR LF (an empty file gives CR LF
// alone).  The caller opens and closes the file.  A read error of the file
// raises "{ERROR_READ_FILE}" with PARAM1 what (the file's name).
void Base64EncodeFile_E(ThreadStruct &ts, FILE *file, std::string &out, const char *what);
// The same, appended to a page buffer.
void Base64Encode_E(ThreadStruct &ts, FILE *file, PageBuffer *out, const char *what);
// The picture of the GIF file at path as a data: address ("data:image/gif;
// base64," and the encoding without line breaks), which a page carries
// inline; "{ERROR_READ_FILE}" when the file cannot be read.
std::string GifDataAddress_E(ThreadStruct &ts, const std::string &path);
