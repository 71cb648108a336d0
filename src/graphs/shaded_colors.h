// Shaded colours: one lighting rule for every colour a statistics page
// shows for a measure, so that a flat HTML swatch and the lit face of a 3D
// graph it labels come out the same.  A surface normal and a base colour
// give the shaded colour.  Reads use_3d_graphs and the normalised
// light_direction_vector of the thread's configuration; no state.
#pragma once

#include "config/config_struct.h"
#include "core/format.h"
#include "reports/report_hooks.h"

struct ThreadStruct;
struct gdImageStruct;

// The normal of flat swatches, kTopNormal, is in reports/report_hooks.h.

// Each component times the light factor (the dot product of the light and
// the normal, 0 at least, plus 0.1 ambient below 0.9; 1 with use_3d_graphs
// off), truncated.
CCColor ComputeShadedColor(ThreadStruct &ts, const Vector3D &normal, const CCColor &base);
// The same colour allocated as a new entry of the image's palette.
int AllocateShadedColor(ThreadStruct &ts, const Vector3D &normal, gdImageStruct *image, const CCColor &base);
// The same colour from a palette that may fill up: an entry that already
// holds it (never the transparent one), else a new entry, else, with all
// 256 taken, the nearest colour the palette holds other than the
// transparent one.
int ResolveShadedColor(ThreadStruct &ts, const Vector3D &normal, gdImageStruct *image, const CCColor &base);

// Fills the shaded-colour seam of the statistics pages and the report
// tables (reports/report_hooks.h).
void RegisterShadedColors();
