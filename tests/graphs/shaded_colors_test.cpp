// Shaded colours: the one lighting rule behind every measure colour.
#include "graphs/shaded_colors.h"

#include <gd.h>

#include <cmath>

#include "core/smalloc.h"
#include "options/post_config.h"
#include "tables/tables_fixture.h"

namespace {

// Checks how a surface normal and a base colour become a shaded colour, both as a plain value and
// as an entry in a gd palette. SetUp turns on 3D shading and sets the default light through Light,
// which runs the graph setup step that normalises the vector; tests then change the light or the
// 3D switch and compare exact channel values. The configuration is usable only between the base
// class's SetUp and TearDown, so this class works inside those two calls.
class ShadedColors : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    config->use_3d_graphs = 1;
    Light(-2, -3, 4);
  }
  void TearDown() override {
    quarvel_free(config->pieChartColors);
    config->pieChartColors = nullptr;
    TablesTest::TearDown();
  }
  // The light as the configuration gives it, normalised after reading.
  void Light(double x, double y, double z) {
    config->light_direction_vector = {x, y, z};
    PostConfigSetupGraph_E(ts());
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
  }
  CCColor Shade(Vector3D normal, CCColor base = {102, 102, 255}) {
    return ComputeShadedColor(ts(), normal, base);
  }
};

void ExpectColor(const CCColor &actual, int red, int green, int blue) {
  EXPECT_EQ(actual.red, red);
  EXPECT_EQ(actual.green, green);
  EXPECT_EQ(actual.blue, blue);
}

const Vector3D kFront = {0, -1, 0}, kLeft = {-1, 0, 0}, kRight = {1, 0, 0};

TEST_F(ShadedColors, TheDefaultLightShadesEachFaceOfTheBarColour) {
  const struct {
    const char *face;
    Vector3D normal;
    int red, green, blue;
  } cases[] = {
      {"top", kTopNormal, 85, 85, 214},  // 255 x 0.8428 is truncated to 214
      {"front", kFront, 67, 67, 167},
      {"left side", kLeft, 48, 48, 120},
      {"turned away", kRight, 10, 10, 25},
  };
  gdImagePtr image = gdImageCreate(4, 4);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.face);
    ExpectColor(Shade(c.normal), c.red, c.green, c.blue);
    int index = AllocateShadedColor(ts(), c.normal, image, {102, 102, 255});
    EXPECT_EQ(gdImageRed(image, index), c.red);
    EXPECT_EQ(gdImageGreen(image, index), c.green);
    EXPECT_EQ(gdImageBlue(image, index), c.blue);
  }
  // Every call allocates a palette entry of its own.
  EXPECT_EQ(gdImageColorsTotal(image), 4);
  gdImageDestroy(image);
}

TEST_F(ShadedColors, WithoutThreeDEveryNormalGivesTheBaseColour) {
  config->use_3d_graphs = 0;
  gdImagePtr image = gdImageCreate(4, 4);
  // The zero vector shows that the normal is not used at all when 3D is off.
  for (Vector3D normal : {kTopNormal, kFront, kRight, Vector3D{0, 0, 0}}) {
    ExpectColor(Shade(normal, {153, 0, 153}), 153, 0, 153);
    int index = AllocateShadedColor(ts(), normal, image, {153, 0, 153});
    EXPECT_EQ(gdImageRed(image, index), 153);
    EXPECT_EQ(gdImageGreen(image, index), 0);
    EXPECT_EQ(gdImageBlue(image, index), 153);
  }
  gdImageDestroy(image);
}

TEST_F(ShadedColors, ALightOfZeroComesFromTheLeft) {
  // A vector of length 0 cannot be normalised, so setup puts (-1, 0, 0) in its place: the left
  // face gets full light, the others only ambient.
  Light(0, 0, 0);
  ExpectColor(Shade(kLeft), 102, 102, 255);
  ExpectColor(Shade(kFront), 10, 10, 25);
  ExpectColor(Shade(kTopNormal), 10, 10, 25);
}

TEST_F(ShadedColors, AmbientLightIsAddedBelowNineTenths) {
  const struct {
    double dot;
    int shaded;  // of 255
  } cases[] = {{0.9, 229}, {0.8999, 254}, {-0.5, 25}, {0.0, 25}, {1.0, 255}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dot);
    // A unit light whose dot product with the right side is c.dot.
    config->light_direction_vector = {c.dot, std::sqrt(1 - c.dot * c.dot), 0};
    EXPECT_EQ(Shade(kRight, {255, 255, 255}).red, c.shaded);
  }
}

}  // namespace
