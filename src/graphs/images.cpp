/*
 * Puts the pictures that pages show on disk, either from embedded GIF bytes found by name or from
 * a gd image encoded in memory. CreateImage_E is the way in for a page: "blank.gif" is drawn under
 * gd_lock, and another name goes through FindImageFile to its bytes. Both ways end in
 * WriteImageFile_E, which sets the permissions and writes. A picture that already exists is left
 * alone there, whereas WriteGifFile_E and WriteImageFile_E called directly do not look first.
 */
#include "graphs/images.h"

#include <gd.h>

#include <cstring>
#include <string>

#include "core/builtin_data.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/language_hooks.h"

namespace {

// The two numbers are the width and height that CreateImage_E hands back; only "logo.gif" and the
// six "docs_" figures have any. A new row needs a built-in file of the same name under "images/".
constexpr ImageFile kImageFiles[] = {
    {"x.gif", 0, 0},
    {"duplicate.gif", 0, 0},
    {"drive.gif", 0, 0},
    {"arrowminus.gif", 0, 0},
    {"arrowplus.gif", 0, 0},
    {"arrownoexp.gif", 0, 0},
    {"all.gif", 0, 0},
    {"downarrow.gif", 0, 0},
    {"uparrow.gif", 0, 0},
    {"lower.gif", 0, 0},
    {"anim.gif", 0, 0},
    {"dir.gif", 0, 0},
    {"file.gif", 0, 0},
    {"go.gif", 0, 0},
    {"host.gif", 0, 0},
    {"net.gif", 0, 0},
    {"question.gif", 0, 0},
    {"time.gif", 0, 0},
    {"check.gif", 0, 0},
    {"uncheck.gif", 0, 0},
    {"down.gif", 0, 0},
    {"down14.gif", 0, 0},
    {"ddown.gif", 0, 0},
    {"right.gif", 0, 0},
    {"right14.gif", 0, 0},
    {"rright.gif", 0, 0},
    {"info.gif", 0, 0},
    {"lock.gif", 0, 0},
    {"defbbarl.gif", 0, 0},
    {"defbbarr.gif", 0, 0},
    {"defbbaru.gif", 0, 0},
    {"addlogdata.gif", 0, 0},
    {"rebuilddb.gif", 0, 0},
    {"editoptions.gif", 0, 0},
    {"createconfig.gif", 0, 0},
    {"createmanyconfigs.gif", 0, 0},
    {"databaseinfo.gif", 0, 0},
    {"deleteconfig.gif", 0, 0},
    {"modifydefaultconfig.gif", 0, 0},
    {"modifyprefs.gif", 0, 0},
    {"generatehtml.gif", 0, 0},
    {"sendviewbyemail.gif", 0, 0},
    {"logout.gif", 0, 0},
    {"openconfig.gif", 0, 0},
    {"quickstart.gif", 0, 0},
    {"saveas.gif", 0, 0},
    {"scheduling.gif", 0, 0},
    {"logo.gif", 90, 30},
    {"docslogo.gif", 0, 0},
    {"titleedge.gif", 0, 0},
    {"docspicture.gif", 0, 0},
    {"updatedb.gif", 0, 0},
    {"expiredatabase.gif", 0, 0},
    {"convertdatabase.gif", 0, 0},
    {"viewdocs.gif", 0, 0},
    {"viewstats.gif", 0, 0},
    {"admin.gif", 0, 0},
    {"docs_wwwroot_directory.gif", 400, 272},
    {"docs_mmc1.gif", 400, 271},
    {"docs_cgibin_VD.gif", 400, 376},
    {"docs_cgibin_permission.gif", 400, 407},
    {"docs_quarvel_permission.gif", 400, 415},
    {"docs_quarvel_VD.gif", 400, 376},
};

}  // namespace

std::span<const ImageFile> ImageFiles() {
  return kImageFiles;
}

std::string_view ImageFileBytes(const ImageFile &image) {
  // "x.gif" is looked up as "images/x.gif". A row without a built-in file gives an empty view, not
  // an error.
  const BuiltinFile *file = FindBuiltinFile(std::string("images/") + image.name);
  return file ? file->contents : std::string_view();
}

const ImageFile *FindImageFile(const char *name) {
  if (!name) return nullptr;
  // The result points into the static table, so it stays valid for the life of the process and
  // must not be freed.
  for (const ImageFile &image : kImageFiles)
    if (std::strcmp(image.name, name) == 0) return &image;
  return nullptr;
}

void WriteImageFile_E(ThreadStruct &ts, const sstring &path, std::string_view bytes,
                      const char *permissionOption) {
  {
    // The inner block ends the permissions scope before the checks that follow.
    PermissionsScope permissions(ts, PermissionOption(ts, permissionOption));
    // The whole-file writer puts the bytes under a temporary name and renames
    // it into place only when complete; quietly, since its failure is
    // reported here as the picture that could not be made.
    WriteBytesToFile_E(ts, bytes.data(), bytes.size(), path, true);
  }
  CHECK_E_VOID(ts);
  if (!FileExists(ts, path.c_str())) RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", path);
}

void WriteGifFile_E(ThreadStruct &ts, gdImageStruct *image, const sstring &path,
                    const char *permissionOption) {
  int size = 0;
  // gd allocates this buffer and the caller owns it; it has to go back through gdFree.
  void *gif = gdImageGifPtr(image, &size);
  if (!gif) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", path);
    return;
  }
  WriteImageFile_E(ts, path, std::string_view(static_cast<const char *>(gif), static_cast<size_t>(size)),
                   permissionOption);
  // Freed before the error check, so that a failed write does not leak the buffer.
  gdFree(gif);
  CHECK_E_VOID(ts);
}

void WriteEmbeddedImageFile_E(ThreadStruct &ts, const sstring &path, std::string_view bytes) {
  // Two threads may both find no file and both write; each renames a whole file into place, so the
  // result is the same.
  if (FileExists(ts, path.c_str())) return;
  WriteImageFile_E(ts, path, bytes, "image_file_permissions");
  CHECK_E_VOID(ts);
}

void BuildBlank_E(ThreadStruct &ts) {
  sstring path = ts.globals->picturesDirectory + "blank.gif";
  if (FileExists(ts, path.c_str())) return;
  gdImagePtr image = gdImageCreate(14, 12);
  if (!image) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", path);
    return;
  }
  // The first colour allocated in a palette image is also its background.
  int white = gdImageColorAllocate(image, 255, 255, 255);
  gdImageColorTransparent(image, white);
  // gd counts both corners as inside, so 13 and 11 fill the full 14 by 12.
  gdImageFilledRectangle(image, 0, 0, 13, 11, white);
  WriteGifFile_E(ts, image, path, "image_file_permissions");
  // Destroyed before the check, so the image is released on a failed write too.
  gdImageDestroy(image);
  CHECK_E_VOID(ts);
}

void CreateImage_E(ThreadStruct &ts, const char *name, unsigned long &width, unsigned long &height) {
  // Returns before the name is looked at, so an unknown name raises no error when images are off.
  if (!ImagesAvailable(ts)) return;
  if (std::strcmp(name, "blank.gif") == 0) {
    // Held until the return, since BuildBlank_E makes several gd calls and takes no lock itself.
    MutexLockHolder hold(ts, gd_lock);
    BuildBlank_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  const ImageFile *image = FindImageFile(name);
  if (!image) {
    ts.errorStream << "Unknown image name: " << name;
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  WriteEmbeddedImageFile_E(ts, ts.globals->picturesDirectory + name, ImageFileBytes(*image));
  CHECK_E_VOID(ts);
  // Set only after the file is in place; on an error the caller's values are unchanged.
  width = static_cast<unsigned long>(image->width);
  height = static_cast<unsigned long>(image->height);
}

// Has to run before a page reaches the pictures through these hooks.
void RegisterBuiltinImages() {
  imageTagHooks.CreateImage_E = CreateImage_E;
  imageTagHooks.FindImageFile = FindImageFile;
  imageTagHooks.WriteGifFile_E = WriteGifFile_E;
}
