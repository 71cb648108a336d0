/*
 * Encodes an open file as base64 text, either in lines for a page buffer or as one unbroken data
 * address for an image. Base64EncodeFile_E does the work for both: it pulls bytes three at a time
 * from Base64Encoder and pushes four characters back for each group. The encoder holds the read
 * buffer and the line length, so one instance serves one pass over one file. The caller opens and
 * closes the file.
 */
#include "net/base64.h"

#include "core/errors.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "net/net_hooks.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The buffered reader and the line-breaking writer of one encoding.
class Base64Encoder {
 public:
  Base64Encoder(FILE *file, std::string &out) : file_(file), out_(out) {}

  // The next input byte (0 to 255), or -1 at the end or after a read error.
  int Base64ReadByte() {
    // The buffer is unsigned, so a byte such as 255 stays 255 and cannot be mistaken for the -1
    // that marks the end.
    if (position_ >= count_ && !Base64FillBuffer()) return -1;
    return buffer_[position_++];
  }

  void Base64PutChar(char c) {
    // The break is written before the 73rd character, not after the 72nd, so a full last line gets
    // no second break from the closing one in Base64EncodeFile_E. A full line carries 54 input
    // bytes.
    if (lineLength_ >= 72) {
      out_ += "\r\n";
      lineLength_ = 0;
    }
    out_ += c;
    lineLength_++;
  }

  bool readError() const { return readError_; }

 private:
  bool Base64FillBuffer() {
    if (end_) return false;
    size_t n = fread(buffer_, 1, sizeof buffer_, file_);
    if (n > 0) {
      count_ = n;
      position_ = 0;
      return true;
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (ferror(file_)) readError_ = true;
    end_ = true;
    return false;
  }

  FILE *file_;
  std::string &out_;
  unsigned char buffer_[256];
  size_t count_ = 0;
  size_t position_ = 256;
  bool end_ = false;
  bool readError_ = false;
  int lineLength_ = 0;
};

}  // namespace

void Base64EncodeFile_E(ThreadStruct &ts, FILE *file, std::string &out, const char *what) {
  Base64Encoder encoder(file, out);
  for (;;) {
    int bytes[3];
    int n = 0;
    while (n < 3) {
      int b = encoder.Base64ReadByte();
      if (b < 0) break;
      bytes[n++] = b;
    }
    if (n == 0) break;
    // Zeros fill the missing low bits of a short last group, so its last real character is well
    // defined.
    for (int i = n; i < 3; i++) bytes[i] = 0;
    // The bytes 77, 97, 110 form 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu". The
    // byte 77 alone gives 19 and 16, then padding: "TQ==".
    unsigned long group = (static_cast<unsigned long>(bytes[0]) << 16) |
                          (static_cast<unsigned long>(bytes[1]) << 8) | static_cast<unsigned long>(bytes[2]);
    encoder.Base64PutChar(kAlphabet[(group >> 18) & 63]);
    encoder.Base64PutChar(kAlphabet[(group >> 12) & 63]);
    encoder.Base64PutChar(n >= 2 ? kAlphabet[(group >> 6) & 63] : '=');
    encoder.Base64PutChar(n >= 3 ? kAlphabet[group & 63] : '=');
    if (n < 3) break;
  }
  if (encoder.readError()) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(what ? what : ""));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_READ_FILE}");
    return;
  }
  out += "\r\n";
}

void Base64Encode_E(ThreadStruct &ts, FILE *file, PageBuffer *out, const char *what) {
  // Collected apart from the page, so a read error leaves no partial text in it.
  std::string text;
  Base64EncodeFile_E(ts, file, text, what);
  CHECK_E_VOID(ts);
  AddToPageBuffer_E(ts, out, text.data(), text.size());
  CHECK_E_VOID(ts);
}

std::string GifDataAddress_E(ThreadStruct &ts, const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path.c_str()));
    RAISE_ERROR(ts, "{ERROR_READ_FILE}");
    return std::string();
  }
  std::string encoded;
  Base64EncodeFile_E(ts, file, encoded, path.c_str());
  // Closed before the error test, so both outcomes release the file.
  std::fclose(file);
  if (ts.errorOccurred) return std::string();
  std::string address = "data:image/gif;base64,";
  for (char c : encoded)
    if (c != '\r' && c != '\n') address += c;
  return address;
}
