// Image tags of the built-in pictures: the picture made on demand (and its
// lightened copy), the size, and the address for live and e-mailed pages.
#include <gd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/md5.h"
#include "fixtures/pil_gif.h"
#include "graphs/images.h"
#include "language/docs.h"
#include "tables/make_link.h"
#include "tables/tables_fixture.h"

namespace {

// Lets a unique_ptr release gd images with gdImageDestroy, so that a failing ASSERT, which returns
// from the test at once, does not leak them.
struct ImageDeleter {
  void operator()(gdImage *image) const { gdImageDestroy(image); }
};
typedef std::unique_ptr<gdImage, ImageDeleter> Image;

// Gives an empty pointer both when the file cannot be opened and when gd cannot decode it; callers
// check with ASSERT_TRUE before using the image.
Image ReadGif(const std::string &path) {
  FILE *in = std::fopen(path.c_str(), "rb");
  if (!in) return Image();
  Image image(gdImageCreateFromGif(in));
  std::fclose(in);
  return image;
}

void WriteGif(gdImage *image, const std::string &path) {
  int size = 0;
  // gd allocates this buffer and reports its length through size. It has to go back through
  // gdFree, after WriteFile has used its copy.
  void *bytes = gdImageGifPtr(image, &size);
  test_files::WriteFile(path, std::string(static_cast<const char *>(bytes), static_cast<size_t>(size)));
  gdFree(bytes);
}

// Builds the whole expected tag, so the tests compare attribute order and quoting exactly and not
// just the numbers.
std::string Tag(long width, long height, const std::string &address) {
  return "<img border=\"0\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" src=\"" + address + "\">";
}

class ImageTags : public TablesTest {
 protected:
  // An error fails the test but does not stop it, and the tag is still returned. Tests that expect
  // an error therefore call GenerateHTMLImageString_E themselves.
  std::string Make(const char *name, long width, long height) {
    sstring tag = GenerateHTMLImageString_E(ts(), name, width, height, false);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return tag.c_str();
  }
  void EmailedView() { config->configuration_mode = "send_view_by_email"; }
};

TEST_F(ImageTags, ALivePageNamesThePictureUnderThePicturesAddress) {
  EXPECT_EQ(Make("go.gif", 14, 12), Tag(14, 12, "/picts/go.gif"));
  // Asking for the tag is what writes the picture; nothing in the test creates it beforehand.
  EXPECT_TRUE(test_files::Exists(Picture("go.gif")));
}

// The given size counts only when both numbers are present. For logo.gif, 25x0 falls back to the
// table's 90x30, while 45x15 is used as it is. go.gif has no size in the table and falls back to
// 16x16, whether one number or both are zero.
TEST_F(ImageTags, MissingSizesComeFromTheTableOrAreSixteen) {
  const struct {
    const char *name;
    long width, height, tagWidth, tagHeight;
  } cases[] = {
      {"logo.gif", 0, 0, 90, 30},        {"go.gif", 0, 0, 16, 16}, {"logo.gif", 25, 0, 90, 30},
      {"go.gif", 25, 0, 16, 16},         {"go.gif", 0, 9, 16, 16}, {"logo.gif", 45, 15, 45, 15},
      {"docs_mmc1.gif", 0, 0, 400, 271},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Make(c.name, c.width, c.height), Tag(c.tagWidth, c.tagHeight, std::string("/picts/") + c.name))
        << c.name << " " << c.width << "x" << c.height;
}

TEST_F(ImageTags, APicturePresentIsNotWrittenAgain) {
  // Text that is not a GIF, so that any rewriting of the picture would change the content compared
  // below.
  test_files::WriteFile(Picture("go.gif"), "the administrator's own arrow");
  Make("go.gif", 0, 0);
  EXPECT_EQ(test_files::ReadFile(Picture("go.gif")), "the administrator's own arrow");
}

TEST_F(ImageTags, ADimPictureIsMadeFromItsBaseWithLighterColours) {
  EXPECT_EQ(Make("dim_check.gif", 9, 9), Tag(9, 9, "/picts/dim_check.gif"));
  EXPECT_TRUE(test_files::Exists(Picture("check.gif"))) << "the base is written first";
  Image dim = ReadGif(Picture("dim_check.gif"));
  ASSERT_TRUE(dim);
  EXPECT_EQ(gdImageSX(dim.get()), 9);
  EXPECT_EQ(gdImageSY(dim.get()), 9);
  // Runs only where Python's imaging library is available; the checks through gd above and below
  // run everywhere.
  if (test_files::PilAvailable()) {
    // An independent reader sees the same picture, its background still
    // transparent.
    test_files::PilGif pil = test_files::ReadGifWithPil(Picture("dim_check.gif"), {{0, 0}});
    ASSERT_TRUE(pil.read) << pil.error;
    EXPECT_EQ(pil.width, 9);
    EXPECT_EQ(pil.height, 9);
    EXPECT_TRUE(pil.transparent);
    EXPECT_EQ(pil.transparent, test_files::ReadGifWithPil(Picture("check.gif")).transparent);
  }

  // A base of known colours: black, mid grey and a transparent dark blue.
  std::filesystem::remove(Picture("check.gif"));
  // A picture that is present is not written again, so the dim copy made above has to go before
  // Make can build one from the new base.
  std::filesystem::remove(Picture("dim_check.gif"));
  // A palette image of one row with three pixels, one for each colour. Written as check.gif before
  // Make is called, it is taken as the base in place of the built-in picture.
  Image base(gdImageCreate(3, 1));
  int black = gdImageColorAllocate(base.get(), 0, 0, 0);
  int grey = gdImageColorAllocate(base.get(), 128, 128, 128);
  int clear = gdImageColorAllocate(base.get(), 10, 20, 30);
  gdImageColorTransparent(base.get(), clear);
  gdImageSetPixel(base.get(), 0, 0, black);
  gdImageSetPixel(base.get(), 1, 0, grey);
  gdImageSetPixel(base.get(), 2, 0, clear);
  WriteGif(base.get(), Picture("check.gif"));
  Make("dim_check.gif", 0, 0);
  dim = ReadGif(Picture("dim_check.gif"));
  ASSERT_TRUE(dim);
  // The lightened values fit 192 + v / 4 for each channel: 0 becomes 192 and 128 becomes 192 + 32
  // = 224. The transparent colour keeps its 10, 20, 30.
  const struct {
    int x, red, green, blue;
  } pixels[] = {{0, 192, 192, 192}, {1, 224, 224, 224}, {2, 10, 20, 30}};
  for (const auto &p : pixels) {
    // In a palette image a pixel is an index, which may differ between the base and its copy, so
    // the colours are compared channel by channel.
    int colour = gdImageGetPixel(dim.get(), p.x, 0);
    EXPECT_EQ(gdImageRed(dim.get(), colour), p.red) << p.x;
    EXPECT_EQ(gdImageGreen(dim.get(), colour), p.green) << p.x;
    EXPECT_EQ(gdImageBlue(dim.get(), colour), p.blue) << p.x;
  }
  EXPECT_EQ(gdImageGetTransparent(dim.get()), gdImageGetPixel(dim.get(), 2, 0));
}

// The failure must leave nothing behind: no tag, and no dim_check.gif, which would otherwise count
// as present and never be made again. PARAM1 names the base, the file that could not be read.
TEST_F(ImageTags, ADimPictureOfAnUnreadableBaseIsAReadError) {
  test_files::WriteFile(Picture("check.gif"), "not a picture");
  EXPECT_EQ(std::string(GenerateHTMLImageString_E(ts(), "dim_check.gif", 0, 0, false).c_str()), "");
  EXPECT_EQ(TakeError(), "{ERROR_READ_FILE}");
  EXPECT_EQ(Param("PARAM1"), Picture("check.gif"));
  EXPECT_FALSE(test_files::Exists(Picture("dim_check.gif")));
}

TEST_F(ImageTags, AnUnknownPictureGivesNoTagAndWritesNothingToThePage) {
  // Text already on the page shows that the failed call neither adds to it nor removes it.
  AddToCGIPage_E(ts(), "before ");
  GenerateHTMLImage_E(ts(), "nothing.gif", 0, 0, false);
  EXPECT_EQ(TakeError(), "Unknown image name: nothing.gif");
  EXPECT_EQ(TakePage(), "before ");
}

// In a mailed view the address is "cid:" and the MD5 of the picture's name as 32 hex digits, which
// matches the Content-Id of the mail part. anim.gif keeps its ordinary address even then.
TEST_F(ImageTags, AnEmailedViewUsesContentIdsExceptForTheAnimation) {
  EmailedView();
  EXPECT_EQ(Make("go.gif", 14, 12), Tag(14, 12, std::string("cid:") + MD5String("go.gif").c_str()));
  EXPECT_EQ(MD5String("go.gif").length(), 32u);
  EXPECT_EQ(Make("anim.gif", 0, 0), Tag(16, 16, "/picts/anim.gif"));
}

TEST_F(ImageTags, TwoTagsOfOnePictureAddOneMailPart) {
  EmailedView();
  // The mail parts are collected here while the tags are made, so the buffer has to exist before
  // the first Make.
  globals->mimeImagesBuffer = hooks.NewPageBuffer(ts(), 100);
  Make("go.gif", 0, 0);
  Make("go.gif", 0, 0);
  Make("x.gif", 0, 0);
  // Copied into a string of its own, as the buffer is deleted on the next line and the counting
  // comes after that.
  std::string parts = hooks.PageBufferText(globals->mimeImagesBuffer);
  DeleteThroughHook(globals->mimeImagesBuffer);
  auto count = [&](const std::string &text) {
    size_t n = 0;
    for (size_t at = parts.find(text); at != std::string::npos; at = parts.find(text, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("Content-Location: go.gif\r\n"), 1u);
  EXPECT_EQ(count("Content-Location: x.gif\r\n"), 1u);
  EXPECT_EQ(count(std::string("Content-Id: <") + MD5String("go.gif").c_str() + ">\r\n"), 1u);
}

TEST_F(ImageTags, TheErrorPageOfAnEmailedViewUsesAddresses) {
  EmailedView();
  // A spare buffer that is set marks the error page as being built, and this outweighs the mailed
  // view: the tag has a plain address and no "cid:". The pointer only borrows the fixture's page
  // and is cleared again below.
  globals->sparePageBuffer = page;  // as while the error page is built
  EXPECT_EQ(Make("go.gif", 14, 12), Tag(14, 12, "/picts/go.gif"));
  globals->sparePageBuffer = nullptr;
}

TEST_F(ImageTags, TheProgressPageAndDictionarySeamsWriteTags) {
  // Stops the test here if the hook is not installed, since the next line calls through the
  // pointer.
  ASSERT_NE(controlHooks.GenerateHTMLImage_E, nullptr);
  controlHooks.GenerateHTMLImage_E(ts(), "anim.gif", 64, 59, false);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(TakePage(), Tag(64, 59, "/picts/anim.gif"));
  EXPECT_TRUE(test_files::Exists(Picture("anim.gif")));

  // The placeholder gives name, width and height separated by colons and is replaced by the same
  // tag, with the text around it unchanged.
  const char *expanded = ProcessDocPage_E(ts(), "see {IMAGE:info.gif:12:12} here");
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(std::string(expanded), "see " + Tag(12, 12, "/picts/info.gif") + " here");
}

}  // namespace
