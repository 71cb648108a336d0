#include "tables/make_link.h"

#include <gd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/md5.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "graphs/images.h"
#include "language/language_hooks.h"
#include "net/smtp.h"
#include "server/add_to_cgi.h"

namespace {

constexpr char kDimPrefix[] = "dim_";
constexpr unsigned long kDimPrefixLength = sizeof kDimPrefix - 1;
constexpr long kFallbackSize = 16;

struct ImageDeleter {
  void operator()(gdImage *image) const { gdImageDestroy(image); }
};

// One palette component lightened toward white: 0 becomes 192, 255 stays.
int Lighten(int component) {
  return 255 - (255 - component) / 4;
}

// Writes the lightened copy `dimName` of the picture `base`, which is in the
// pictures directory already.
void MakeDimCopy_E(ThreadStruct &ts, const sstring &base, const sstring &dimName) {
  const sstring &directory = ts.globals->picturesDirectory;
  sstring basePath = directory + base;
  std::unique_ptr<gdImage, ImageDeleter> image;
  if (FILE *in = std::fopen(basePath.c_str(), "rb")) {
    image.reset(gdImageCreateFromGif(in));
    std::fclose(in);
  }
  if (!image) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", basePath);
    return;
  }
  gdImage *im = image.get();
  const int transparent = gdImageGetTransparent(im);
  for (int i = 0; i < gdImageColorsTotal(im); i++) {
    if (i == transparent) continue;
    im->red[i] = Lighten(im->red[i]);
    im->green[i] = Lighten(im->green[i]);
    im->blue[i] = Lighten(im->blue[i]);
  }
  WriteGifFile_E(ts, im, directory + dimName, "default_permissions");
  CHECK_E_VOID(ts);
}

// Whether the page refers to the picture by a content identifier of the mail.
bool UsesContentId(ThreadStruct &ts, const sstring &name) {
  const bool errorPage = ts.globals->sparePageBuffer != nullptr;
  return ts.config->configuration_mode == "send_view_by_email" && !errorPage && name != "anim.gif";
}

}  // namespace

sstring GenerateHTMLImageString_E(ThreadStruct &ts, const sstring &name, long width, long height, bool flag) {
  unsigned long createdWidth = 0, createdHeight = 0;
  if (!FileExists(ts, (ts.globals->picturesDirectory + name).c_str())) {
    if (!name.startsWith(kDimPrefix)) {
      CreateImage_E(ts, name.c_str(), createdWidth, createdHeight);
      CHECK_E(ts, sstring());
    } else if (ImagesAvailable(ts)) {
      sstring base = name.substr(kDimPrefixLength);
      GenerateHTMLImageString_E(ts, base, width, height, flag);
      CHECK_E(ts, sstring());
      MakeDimCopy_E(ts, base, name);
      CHECK_E(ts, sstring());
    }
  }

  if (width == 0 || height == 0) {
    if (const ImageFile *image = FindImageFile(name.c_str())) {
      width = image->width;
      height = image->height;
    }
  }
  if (width == 0) width = createdWidth ? static_cast<long>(createdWidth) : kFallbackSize;
  if (height == 0) height = createdHeight ? static_cast<long>(createdHeight) : kFallbackSize;

  sstring address =
      UsesContentId(ts, name) ? sstring("cid:") + MD5String(name) : ts.globals->picturesURL + name;
  const char *escaped = EscapeStringForHTML_E(ts, address.c_str());
  CHECK_E(ts, sstring());
  std::string tag = "<img border=\"0\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" src=\"" + escaped + "\">";

  if (ts.globals->mimeImagesBuffer) {
    AddImageToMIMEImagesBuffer_E(ts, ts.globals->picturesDirectory + name, name);
    CHECK_E(ts, sstring());
  }
  return sstring(tag.c_str(), tag.size());
}

void GenerateHTMLImage_E(ThreadStruct &ts, const sstring &name, long width, long height, bool flag) {
  sstring tag = GenerateHTMLImageString_E(ts, name, width, height, flag);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, tag.c_str());
  CHECK_E_VOID(ts);
}

void RegisterImageTagHooks() {
  controlHooks.GenerateHTMLImage_E = GenerateHTMLImage_E;
  languageHooks.GenerateHTMLImageString_E = [](ThreadStruct &ts, const char *name, long width, long height,
                                               bool flag) {
    return GenerateHTMLImageString_E(ts, name, width, height, flag);
  };
}
