// The built-in images: their pictures, and writing them into the pictures
// directory on first use.
#include "graphs/images.h"

#include <gd.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>

#include "core/builtin_data.h"
#include "fixtures/pil_gif.h"
#include "tables/tables_fixture.h"

namespace {

// The deleter runs only for a non-null pointer, as unique_ptr guarantees, so a failed decode never
// reaches gdImageDestroy.
struct ImageDeleter {
  void operator()(gdImage *image) const { gdImageDestroy(image); }
};
typedef std::unique_ptr<gdImage, ImageDeleter> Image;

// The result is null when gd cannot read the bytes, so callers assert on it before use. The
// const_cast is there because gd takes a plain pointer. For an animated GIF gd gives only the
// first frame, which is why frame counts come from ReadBlocks instead.
Image Decode(std::string_view bytes) {
  return Image(gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), const_cast<char *>(bytes.data())));
}

// The GIF blocks after the colour table: image descriptors, frame delays
// (hundredths of a second) and whether a looping extension is present.
struct GifBlocks {
  int frames = 0;
  std::vector<int> delays;
  bool loops = false;
};

// Walks the file block by block without decoding pixels, starting at 13 because the signature
// takes 6 bytes and the screen descriptor 7. The header bytes are read without a length check, so
// the caller must pass a whole GIF.
GifBlocks ReadBlocks(std::string_view gif) {
  GifBlocks blocks;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(gif[i]); };
  size_t at = 13;
  // The top bit of byte 10 says that a global colour table follows, and its low three bits give
  // the size. A value of 7 gives 3 << 8 = 768 bytes, which is 256 colours of three bytes; 0 gives
  // 6 bytes.
  if (byte(10) & 0x80) at += 3u << ((byte(10) & 7) + 1);
  // Each sub-block starts with its own length, and a zero length ends the chain. The last
  // increment steps over that zero, leaving the position on the next block's first byte.
  auto skipSubBlocks = [&] {
    while (at < gif.size() && byte(at) != 0) at += byte(at) + 1;
    at++;
  };
  while (at < gif.size() && byte(at) != 0x3B) {
    if (byte(at) == 0x21) {
      unsigned label = byte(at + 1);
      // In a graphic control extension the delay follows the introducer, label, length and flags,
      // low byte first: 0x14 0x00 reads as 20.
      if (label == 0xF9) blocks.delays.push_back(byte(at + 4) | byte(at + 5) << 8);
      // The application name starts after the introducer, label and length byte. Only the presence
      // of the extension is recorded; the repeat count behind it is not read.
      if (label == 0xFF && gif.substr(at + 3, 11) == "NETSCAPE2.0") blocks.loops = true;
      // The position moves only past introducer and label, so the payload just examined is skipped
      // as an ordinary sub-block.
      at += 2;
      skipSubBlocks();
    } else if (byte(at) == 0x2C) {
      blocks.frames++;
      // The flags are the last of the descriptor's ten bytes, separator included. A local colour
      // table has the same size formula as the global one and must be skipped before the pixel
      // data.
      unsigned flags = byte(at + 9);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      at++;  // LZW minimum code size
      skipSubBlocks();
    } else {
      // The position has not moved here, so without the break the loop would report the same byte
      // forever. The blocks found so far are still returned.
      ADD_FAILURE() << "unexpected block " << byte(at);
      break;
    }
  }
  return blocks;
}

// Fixture for the tests that write files; those that look only at the built-in table use plain
// TEST. Each of its tests goes through Create and then inspects the returned sizes, the error
// state and the pictures directory.
class BuiltInImages : public TablesTest {
 protected:
  // CreateImage_E with the sizes starting at 7 by 7.
  std::pair<unsigned long, unsigned long> Create(const char *name) {
    // No picture or table row in these tests is 7 by 7, so getting that pair back proves that the
    // sizes were left alone.
    unsigned long width = 7, height = 7;
    CreateImage_E(ts(), name, width, height);
    return {width, height};
  }
};

TEST(BuiltInImagePictures, EveryPictureDecodesAtItsSize) {
  const struct {
    int width, height;
    std::vector<const char *> names;
  } sizes[] = {
      {14,
       12,
       {"x.gif", "duplicate.gif", "drive.gif", "all.gif", "lower.gif", "dir.gif", "file.gif", "go.gif",
        "host.gif", "net.gif", "time.gif", "down14.gif", "ddown.gif", "right14.gif", "rright.gif"}},
      {23, 14, {"arrowminus.gif", "arrowplus.gif", "arrownoexp.gif"}},
      {12, 12, {"uparrow.gif", "info.gif", "lock.gif"}},
      {9, 12, {"downarrow.gif"}},
      {10, 10, {"question.gif"}},
      {9, 9, {"check.gif", "uncheck.gif"}},
      {11, 6, {"down.gif"}},
      {6, 11, {"right.gif"}},
      {2, 12, {"defbbarl.gif"}},
      {3, 12, {"defbbarr.gif"}},
      {1, 12, {"defbbaru.gif"}},
      {25,
       25,
       {"addlogdata.gif",        "rebuilddb.gif",      "editoptions.gif",     "createconfig.gif",
        "createmanyconfigs.gif", "databaseinfo.gif",   "deleteconfig.gif",    "modifydefaultconfig.gif",
        "modifyprefs.gif",       "generatehtml.gif",   "sendviewbyemail.gif", "logout.gif",
        "openconfig.gif",        "quickstart.gif",     "saveas.gif",          "scheduling.gif",
        "updatedb.gif",          "expiredatabase.gif", "convertdatabase.gif", "viewdocs.gif",
        "viewstats.gif",         "admin.gif"}},
      {64, 59, {"anim.gif"}},
      {90, 30, {"logo.gif"}},
      {92, 44, {"docslogo.gif"}},
      {1, 2, {"titleedge.gif"}},
      {350, 47, {"docspicture.gif"}},
      {400, 283, {"docs_wwwroot_directory.gif"}},
      {400, 284, {"docs_mmc1.gif"}},
      {400, 376, {"docs_cgibin_VD.gif", "docs_quarvel_VD.gif"}},
      {400, 407, {"docs_cgibin_permission.gif"}},
      {400, 415, {"docs_quarvel_permission.gif"}},
  };
  // A set, so a name listed twice above would leave the count below 63 and fail the check after
  // the loop.
  std::set<std::string> checked;
  size_t total = 0;
  for (const auto &size : sizes) {
    for (const char *name : size.names) {
      // This must be a fatal assertion, because the row is dereferenced on the next line.
      const ImageFile *row = FindImageFile(name);
      ASSERT_NE(row, nullptr) << name;
      std::string_view bytes = ImageFileBytes(*row);
      total += bytes.size();
      // The semicolon is 0x3B, the GIF trailer at which ReadBlocks stops too, so data cut off at
      // the end is noticed here.
      ASSERT_TRUE(bytes.starts_with("GIF89a") && bytes.ends_with(";")) << name;
      Image image = Decode(bytes);
      ASSERT_TRUE(image) << name;
      EXPECT_EQ(gdImageSX(image.get()), size.width) << name;
      EXPECT_EQ(gdImageSY(image.get()), size.height) << name;
      checked.insert(name);
    }
  }
  EXPECT_EQ(checked.size(), 63u);
  EXPECT_EQ(ImageFiles().size(), 63u);
  EXPECT_LT(total, 200000u) << "the pictures stay small";
}

TEST(BuiltInImagePictures, TheTableKeepsItsOrderAndTagSizes) {
  std::span<const ImageFile> table = ImageFiles();
  EXPECT_STREQ(table.front().name, "x.gif");
  EXPECT_STREQ(table[10].name, "anim.gif");
  EXPECT_STREQ(table.back().name, "docs_quarvel_VD.gif");
  // These are the sizes for the tag, which need not equal the picture's own: docs_mmc1.gif is
  // listed as 400 by 271 here but decodes as 400 by 284 above. Neither list can be derived from
  // the other.
  const struct {
    const char *name;
    int width, height;
  } sizes[] = {{"logo.gif", 90, 30},
               {"docs_wwwroot_directory.gif", 400, 272},
               {"docs_mmc1.gif", 400, 271},
               {"docs_cgibin_VD.gif", 400, 376},
               {"docs_cgibin_permission.gif", 400, 407},
               {"docs_quarvel_permission.gif", 400, 415},
               {"docs_quarvel_VD.gif", 400, 376}};
  int sized = 0;
  for (const ImageFile &row : table) {
    bool listed = false;
    for (const auto &s : sizes) {
      // One side is made a std::string so that the characters are compared, not pointers.
      if (std::string(s.name) != row.name) continue;
      listed = true;
      EXPECT_EQ(row.width, s.width) << row.name;
      EXPECT_EQ(row.height, s.height) << row.name;
    }
    if (listed) sized++;
    // A row outside the list must carry no tag size, so giving a size to another picture means
    // adding it to the list.
    if (!listed) {
      EXPECT_TRUE(row.width == 0 && row.height == 0) << row.name;
    }
  }
  // A listed name missing from the table would match no row and pass the loop unnoticed; the count
  // of seven catches it.
  EXPECT_EQ(sized, 7);
}

TEST(BuiltInImagePictures, TheAnimationHasThreeLoopingFramesOfAFifthOfASecond) {
  GifBlocks blocks = ReadBlocks(ImageFileBytes(*FindImageFile("anim.gif")));
  EXPECT_EQ(blocks.frames, 3);
  EXPECT_EQ(blocks.delays, (std::vector<int>{20, 20, 20}));
  EXPECT_TRUE(blocks.loops);
}

TEST_F(BuiltInImages, AnImageIsWrittenOnceAndAgainAfterDeletion) {
  // The row of x.gif has no tag size, so the starting 7 by 7 is overwritten with zeros.
  EXPECT_EQ(Create("x.gif"), std::make_pair(0ul, 0ul));
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  std::string expected(ImageFileBytes(*FindImageFile("x.gif")));
  EXPECT_EQ(test_files::ReadFile(Picture("x.gif")), expected);
  EXPECT_EQ(test_files::Mode(Picture("x.gif")) & 0777, 0666u) << "image_file_permissions";

  // Different content serves as a marker: if Create rewrote an existing file, the marker would be
  // gone.
  test_files::WriteFile(Picture("x.gif"), "replaced by the administrator");
  Create("x.gif");
  EXPECT_EQ(test_files::ReadFile(Picture("x.gif")), "replaced by the administrator");

  std::filesystem::remove(Picture("x.gif"));
  Create("x.gif");
  EXPECT_EQ(test_files::ReadFile(Picture("x.gif")), expected);
  // Nothing but the pictures is left in the directory.
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(pictures.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"x.gif"}));
}

TEST_F(BuiltInImages, TheTableGivesTheSizesOfTheTag) {
  EXPECT_EQ(Create("logo.gif"), std::make_pair(90ul, 30ul));
  // The picture itself is 14 by 12, so the zeros show that the sizes come from the table row and
  // not from the decoded image.
  EXPECT_EQ(Create("go.gif"), std::make_pair(0ul, 0ul));
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
}

// blank.gif is not among the 63 table names; it takes a separate path through CreateImage_E, which
// leaves the caller's sizes untouched.
TEST_F(BuiltInImages, TheBlankImageIsDrawnTransparentAndKeepsTheSizes) {
  EXPECT_EQ(Create("blank.gif"), std::make_pair(7ul, 7ul));
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  Image image = Decode(test_files::ReadFile(Picture("blank.gif")));
  ASSERT_TRUE(image);
  EXPECT_EQ(gdImageSX(image.get()), 14);
  EXPECT_EQ(gdImageSY(image.get()), 12);
  // gd returns -1 when no colour is transparent, so this is asserted before the value is used as a
  // palette index.
  int transparent = gdImageGetTransparent(image.get());
  ASSERT_GE(transparent, 0);
  EXPECT_EQ(gdImageRed(image.get(), transparent), 255);
  EXPECT_EQ(gdImageGreen(image.get(), transparent), 255);
  EXPECT_EQ(gdImageBlue(image.get(), transparent), 255);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 14; x++) ASSERT_EQ(gdImageGetPixel(image.get(), x, y), transparent);
  EXPECT_EQ(gd_lock.owner, nullptr) << "the drawing lock is released";
}

TEST_F(BuiltInImages, AnIndependentReaderDecodesEveryWrittenPicture) {
  REQUIRE_PIL();
  // The pictures drawn without a transparent colour: photographs of the
  // documentation, the logos, the animation and the bar pieces.
  const std::set<std::string> opaque = {"anim.gif",
                                        "defbbarl.gif",
                                        "defbbarr.gif",
                                        "defbbaru.gif",
                                        "docs_cgibin_VD.gif",
                                        "docs_cgibin_permission.gif",
                                        "docs_mmc1.gif",
                                        "docs_quarvel_VD.gif",
                                        "docs_quarvel_permission.gif",
                                        "docs_wwwroot_directory.gif",
                                        "docslogo.gif",
                                        "docspicture.gif",
                                        "logo.gif",
                                        "titleedge.gif"};
  // The second member lists the pixels to sample. It stays empty here because only size and
  // transparency are compared.
  std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> files;
  for (const ImageFile &row : ImageFiles()) {
    Create(row.name);
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
    files.push_back({Picture(row.name), {}});
  }
  std::vector<test_files::PilGif> read = test_files::ReadGifsWithPil(files);
  // The files were queued in table order, so result i belongs to row i. Of the 63 rows, the 49 not
  // named in opaque must have a transparent colour.
  for (size_t i = 0; i < ImageFiles().size(); i++) {
    const ImageFile &row = ImageFiles()[i];
    SCOPED_TRACE(row.name);
    Image image = Decode(ImageFileBytes(row));
    ASSERT_TRUE(image);
    const test_files::PilGif &pil = read[i];
    ASSERT_TRUE(pil.read) << pil.error;
    EXPECT_EQ(pil.width, gdImageSX(image.get()));
    EXPECT_EQ(pil.height, gdImageSY(image.get()));
    EXPECT_EQ(pil.transparent, !opaque.contains(row.name));
  }
  Create("blank.gif");
  // The two sampled points are opposite corners of the 14 by 12 picture.
  test_files::PilGif blank = test_files::ReadGifWithPil(Picture("blank.gif"), {{0, 0}, {13, 11}});
  ASSERT_TRUE(blank.read) << blank.error;
  EXPECT_EQ(blank.width, 14);
  EXPECT_EQ(blank.height, 12);
  EXPECT_TRUE(blank.transparentWhite);
  EXPECT_EQ(blank.pixels[0][3], 1);
  EXPECT_EQ(blank.pixels[1][3], 1);
}

TEST_F(BuiltInImages, ANameInOtherCapitalsIsUnknown) {
  EXPECT_EQ(Create("Logo.gif"), std::make_pair(7ul, 7ul));
  EXPECT_EQ(TakeError(), "Unknown image name: Logo.gif");
  EXPECT_FALSE(test_files::Exists(Picture("Logo.gif")));
}

TEST_F(BuiltInImages, APicturesDirectoryThatCannotBeWrittenIsAnError) {
  globals->picturesDirectory = (pictures.path() + "/missing/").c_str();
  // One name comes from the table and the other is drawn, so both ways of creating a file must
  // report the failure alike.
  for (const char *name : {"go.gif", "blank.gif"}) {
    Create(name);
    EXPECT_EQ(TakeError(), "{ERROR_CREATE_FILE}") << name;
    EXPECT_EQ(Param("PARAM1"), pictures.path() + "/missing/" + name);
  }
}

TEST_F(BuiltInImages, WithoutImagesNothingIsWritten) {
  // With the hook answering false, even logo.gif keeps 7 by 7 instead of its 90 by 30, and this is
  // not treated as an error.
  languageHooks.ImagesAvailable = [](ThreadStruct &) { return false; };
  EXPECT_EQ(Create("logo.gif"), std::make_pair(7ul, 7ul));
  EXPECT_EQ(Create("blank.gif"), std::make_pair(7ul, 7ul));
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_TRUE(std::filesystem::is_empty(pictures.path()));
}

}  // namespace
