/*
 * Lights a base colour by the angle between a surface normal and the configured light. One factor
 * feeds all three functions, which differ in what they return: the plain colour, a new palette
 * entry, or an entry found in a palette that may be full.
 */
#include "graphs/shaded_colors.h"

#include <gd.h>

#include "core/thread_struct.h"

namespace {

double ShadingFactor(ThreadStruct &ts, const Vector3D &normal) {
  if (!ts.config->use_3d_graphs) return 1.0;
  const Vector3D &light = ts.config->light_direction_vector;
  double f = light.x * normal.x + light.y * normal.y + light.z * normal.z;
  if (f < 0) f = 0;
  // For unit vectors the factor stays within 0 to 1, so a shaded component still fits a byte. A
  // dot product of 0.4 gives 0.5, and a component of 255 becomes 127.
  if (f < 0.9) f += 0.1;
  return f;
}

int Shade(int component, double factor) {
  return static_cast<int>(component * factor);
}

}  // namespace

CCColor ComputeShadedColor(ThreadStruct &ts, const Vector3D &normal, const CCColor &base) {
  const double f = ShadingFactor(ts, normal);
  return {static_cast<uint8_t>(Shade(base.red, f)), static_cast<uint8_t>(Shade(base.green, f)),
          static_cast<uint8_t>(Shade(base.blue, f))};
}

int AllocateShadedColor(ThreadStruct &ts, const Vector3D &normal, gdImageStruct *image, const CCColor &base) {
  const double f = ShadingFactor(ts, normal);
  return gdImageColorAllocate(image, Shade(base.red, f), Shade(base.green, f), Shade(base.blue, f));
}

int ResolveShadedColor(ThreadStruct &ts, const Vector3D &normal, gdImageStruct *image, const CCColor &base) {
  const CCColor shaded = ComputeShadedColor(ts, normal, base);
  const int red = shaded.red, green = shaded.green, blue = shaded.blue;
  const int transparent = gdImageGetTransparent(image);
  int nearest = -1;
  long nearestDistance = 0;
  for (int i = 0; i < gdImageColorsTotal(image); i++) {
    // Entries marked open are free in gd, so their old colour values must not count as a match.
    if (i == transparent || image->open[i]) continue;
    const long dr = gdImageRed(image, i) - red, dg = gdImageGreen(image, i) - green,
               db = gdImageBlue(image, i) - blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (distance == 0) return i;
    if (nearest < 0 || distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  // gd returns a negative index when the palette is full; only then does the nearest colour stand
  // in.
  const int allocated = gdImageColorAllocate(image, red, green, blue);
  if (allocated >= 0) return allocated;
  return nearest >= 0 ? nearest : transparent;
}

void RegisterShadedColors() {
  reportHooks.ComputeShadedColor = ComputeShadedColor;
}
