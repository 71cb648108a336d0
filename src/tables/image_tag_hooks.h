// The built-in pictures as the image tags reach them.
//
// The pictures (their table and their files in the pictures directory)
// belong to the graphs (graphs/images.h), which stand above the report
// tables.  The image tags (tables/make_link.h) reach them through
// `imageTagHooks`, which the graphs fill once at start-up; a member still
// null fails with "showing built-in images is not available yet".
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;
struct gdImageStruct;

// One built-in image: its name, the width and height to put in its image
// tag (0 when the table gives none), and its GIF bytes (ImageFileBytes).
struct ImageFile {
  const char *name;
  int32_t width;
  int32_t height;
};

// CreateImage_E, FindImageFile and WriteGifFile_E of graphs/images.h.
struct ImageTagHooks {
  void (*CreateImage_E)(ThreadStruct &ts, const char *name, unsigned long &width,
                        unsigned long &height) = nullptr;
  const ImageFile *(*FindImageFile)(const char *name) = nullptr;
  void (*WriteGifFile_E)(ThreadStruct &ts, gdImageStruct *image, const sstring &path,
                         const char *permissionOption) = nullptr;
};

extern ImageTagHooks imageTagHooks;

inline constexpr char kBuiltinImagesCapability[] = "showing built-in images";
