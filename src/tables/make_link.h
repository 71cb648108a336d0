// Image tags of the built-in pictures.
//
// Every built-in picture on a page is written through these two operations:
// they make sure the picture exists in the pictures directory (writing the
// built-in file, or a lightened "dim_" copy of one), choose its width and
// height, and give the tag an address for the page's mode: the pictures
// directory's web address, or in an e-mailed view a "cid:" content
// identifier whose picture is added to the mail once.  They run on the
// calling thread; the dim copies are read and written with libgd without
// gd_lock, which only the drawing of pictures needs.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// The image tag `<img border="0" width=".." height=".." src="..">` of the
// named picture ("dim_" + name for its lightened copy).  A width or height
// of 0 asks for the picture's own size (the table's, else 16).  The last
// flag is unused.  "" on failure.
sstring GenerateHTMLImageString_E(ThreadStruct &ts, const sstring &name, long width, long height, bool flag);
// The same tag written into the page being built.
void GenerateHTMLImage_E(ThreadStruct &ts, const sstring &name, long width, long height, bool flag);

// Fills the image seams of the progress pages and of the dictionary's
// {IMAGE:...} directive.
void RegisterImageTagHooks();
