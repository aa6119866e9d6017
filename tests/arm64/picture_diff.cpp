// Compares two PNG pictures pixel by pixel: same size, and no colour channel further apart than
// the tolerance. Prints how many pixels differ at all and the largest channel difference.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Loads two pictures through cairo, goes no further unless their size and format agree, then walks
// the pixels once, row by row. The exit status carries the verdict: 0 within the tolerance, 1 for
// a mismatch in size, format or colour, 2 when the arguments or a file cannot be used. Each
// surface belongs to a holder in main, which releases it on every return path.
struct Picture {
  cairo_surface_t* surface = nullptr;
  ~Picture() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

bool load(const char* path, Picture& out) {
  // cairo hands back a surface object even when reading fails, so the status decides success, and
  // out owns the object either way.
  out.surface = cairo_image_surface_create_from_png(path);
  if (cairo_surface_status(out.surface) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "picture_diff: %s: %s\n", path,
                 cairo_status_to_string(cairo_surface_status(out.surface)));
    return false;
  }
  cairo_surface_flush(out.surface);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: picture_diff A.png B.png TOLERANCE\n");
    return 2;
  }
  const int tolerance = std::atoi(argv[3]);
  Picture a;
  Picture b;
  if (!load(argv[1], a) || !load(argv[2], b)) return 2;
  const int width = cairo_image_surface_get_width(a.surface);
  const int height = cairo_image_surface_get_height(a.surface);
  if (width != cairo_image_surface_get_width(b.surface) ||
      height != cairo_image_surface_get_height(b.surface) ||
      cairo_image_surface_get_format(a.surface) != cairo_image_surface_get_format(b.surface)) {
    std::printf("%s: size or format differs\n", argv[2]);
    return 1;
  }
  const int stride_a = cairo_image_surface_get_stride(a.surface);
  const int stride_b = cairo_image_surface_get_stride(b.surface);
  const unsigned char* pa = cairo_image_surface_get_data(a.surface);
  const unsigned char* pb = cairo_image_surface_get_data(b.surface);
  long differing = 0;
  int largest = 0;
  for (int y = 0; y < height; ++y) {
    // Each picture's own stride, in bytes, finds the row, because cairo may pad rows beyond their
    // pixels.
    const auto* row_a = reinterpret_cast<const std::uint32_t*>(pa + y * stride_a);
    const auto* row_b = reinterpret_cast<const std::uint32_t*>(pb + y * stride_b);
    for (int x = 0; x < width; ++x) {
      if (row_a[x] == row_b[x]) continue;
      ++differing;
      // Takes the pixel's four bytes in turn, the top one included. For 0xff102030 against
      // 0xff142030 only shift 16 differs, 0x10 against 0x14, so largest becomes at least 4.
      for (int shift = 0; shift < 32; shift += 8) {
        const int ca = static_cast<int>((row_a[x] >> shift) & 0xffu);
        const int cb = static_cast<int>((row_b[x] >> shift) & 0xffu);
        largest = std::max(largest, std::abs(ca - cb));
      }
    }
  }
  std::printf("%s: %ld pixel(s) differ, largest channel difference %d\n", argv[2], differing,
              largest);
  return largest <= tolerance ? 0 : 1;
}
