// The built-in images: icons, arrows, bar caps, buttons, the logo and the
// documentation figures that pages show.
//
// Each picture is carried in the program as a GIF file (data/images/<name>,
// drawn by data/images/make_images.py) and written into the pictures
// directory (GlobalsStruct::picturesDirectory) the first time a page asks
// for it; a file already there is never rewritten.  "blank.gif" is drawn
// rather than stored.  Any thread may ask for an image: files are written
// under a temporary name and renamed into place, so a reader or a second
// writer never sees half a picture; "blank.gif" is drawn under gd_lock.
#pragma once

#include <span>
#include <string_view>

#include "core/sstring.h"
#include "language/language_hooks.h"
#include "tables/image_tag_hooks.h"

struct ThreadStruct;
struct gdImageStruct;

// The 63 built-in images, in their fixed order.
std::span<const ImageFile> ImageFiles();
// The complete GIF file of a row.
std::string_view ImageFileBytes(const ImageFile &image);
// The row of that exact name (case counts); null when there is none.
const ImageFile *FindImageFile(const char *name);

// Makes sure the named image exists in the pictures directory and, for a
// table image, sets width and height to the table's values.  "blank.gif"
// and requests without images leave them as they are.  A name not in the
// table fails with "Unknown image name: " and the name.
void CreateImage_E(ThreadStruct &ts, const char *name, unsigned long &width, unsigned long &height);
// Draws "blank.gif" (14 by 12, one transparent white) into the pictures
// directory unless it is there.  The caller holds gd_lock.
void BuildBlank_E(ThreadStruct &ts);
// Writes bytes to path unless a file exists there, with the permissions of
// image_file_permissions.  "{ERROR_CREATE_FILE}" (PARAM1 the path) when the
// file cannot be made or written whole; nothing is left at path then.
void WriteEmbeddedImageFile_E(ThreadStruct &ts, const sstring &path, std::string_view bytes);
// Writes bytes as the complete file at path (replacing one that is there)
// with the permissions of the option permissionOption; the same error.
void WriteImageFile_E(ThreadStruct &ts, const sstring &path, std::string_view bytes,
                      const char *permissionOption);
// Writes image as a GIF file at path in the same way.
void WriteGifFile_E(ThreadStruct &ts, gdImageStruct *image, const sstring &path,
                    const char *permissionOption);

// Fills the seams through which the image tags reach the pictures
// (tables/image_tag_hooks.h).
void RegisterBuiltinImages();
