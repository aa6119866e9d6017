// Draws a second-display picture with cairo: the visible canvas, groups back to front; art as
// tinted boxes named after their animation, highlights as outlines, text boxes as text.
#include <cairo.h>

#include <cmath>
#include <map>
#include <string>

#include "q2host/second_display.hpp"
#include "q2mods/second_screen.hpp"

namespace q2host {
namespace {

namespace screen = q2mods::second_screen;

constexpr const char* kFont = "DejaVu Sans";
constexpr double kPointsToPixels = 4.0 / 3.0;  // a UI font size in points, at 96 dpi

struct Size {
  double w;
  double h;
};

// Art sizes at scale 1, in logical pixels, by name and then by family (name prefix); anything
// else is a 100 x 100 icon.
Size art_size(const std::string& art) {
  static const std::map<std::string, Size> kSizes = {
      {"ArcanaScreenBackground", {screen::layout::kWidth, screen::layout::kHeight}},
      {"TabButton", {screen::tab_bar::kArtWidth, screen::tab_bar::kArtHeight}},
      {"BoonIconFrame", {70, 70}},
      {"TraitIconButton", {190, 190}},
      {"TraitScreenBacking", {1100, screen::trait_screen::kBackingHeight}},
      {"InventoryBacking", {1900, 1793}},
      {"TraitPinCard", {700, 56}},
      {"NewBadge", {36, 36}},
  };
  static const std::pair<const char*, Size> kFamilies[] = {
      {"BoonIcon_", {190, 190}},
      {"ArcanaCard_", {410, 650}},
      {"ResourceIcon_", {100, 100}},
  };
  const auto it = kSizes.find(art);
  if (it != kSizes.end()) return it->second;
  for (const auto& [prefix, size] : kFamilies) {
    if (art.rfind(prefix, 0) == 0) return size;
  }
  return Size{100, 100};
}

// A stable, readable hue per art name, so different art looks different.
void art_colour(const std::string& art, double rgb[3]) {
  unsigned h = 2166136261u;
  for (const char c : art) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  const double hue = (h % 360) / 60.0;
  const double x = 1 - std::fabs(std::fmod(hue, 2.0) - 1);
  const double table[6][3] = {{1, x, 0}, {x, 1, 0}, {0, 1, x}, {0, x, 1}, {x, 0, 1}, {1, 0, x}};
  const double* c = table[static_cast<int>(hue) % 6];
  for (int i = 0; i < 3; ++i) rgb[i] = 0.25 + 0.45 * c[i];
}

void draw_art(cairo_t* cr, const GameObject& o, const std::string& art) {
  const Size size = art_size(art);
  const double w = size.w * std::fabs(o.scale * o.scale_x);
  const double h = size.h * std::fabs(o.scale * o.scale_y);
  double rgb[3];
  art_colour(art, rgb);
  cairo_save(cr);
  cairo_translate(cr, o.x, o.y);
  cairo_rotate(cr, -o.angle * M_PI / 180);
  cairo_rectangle(cr, -w / 2, -h / 2, w, h);
  cairo_set_source_rgba(cr, rgb[0] * o.colour[0] / 255, rgb[1] * o.colour[1] / 255,
                        rgb[2] * o.colour[2] / 255, o.alpha * o.colour[3] / 255);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 2);
  cairo_set_source_rgba(cr, 0.9, 0.9, 0.95, o.alpha * 0.8);
  cairo_stroke(cr);
  // The art's name, small, in its top-left corner, when the box has room for it.
  if (w >= 60 && h >= 24) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgba(cr, 1, 1, 1, o.alpha * 0.7);
    cairo_move_to(cr, -w / 2 + 4, -h / 2 + 14);
    cairo_show_text(cr, art.c_str());
  }
  cairo_restore(cr);
}

void draw_overlays(cairo_t* cr, const GameObject& o, const std::string& art) {
  const Size size = art_size(art.empty() ? o.name : art);
  const double w = size.w * std::fabs(o.scale * o.scale_x) + 12;
  const double h = size.h * std::fabs(o.scale * o.scale_y) + 12;
  for (std::size_t i = 0; i < o.overlays.size(); ++i) {
    const double grow = 6.0 * static_cast<double>(i);
    cairo_rectangle(cr, o.x - w / 2 - grow, o.y - h / 2 - grow, w + 2 * grow, h + 2 * grow);
    cairo_set_source_rgba(cr, 1.0, 0.8, 0.2, o.alpha);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
  }
}

void draw_text(cairo_t* cr, const GameObject& o) {
  const TextBox& box = *o.text_box;
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, std::max(1.0, box.size * kPointsToPixels));
  cairo_text_extents_t ext;
  cairo_text_extents(cr, o.text.c_str(), &ext);
  const double ax = o.x + box.offset_x;
  const double ay = o.y + box.offset_y;
  double left = ax - ext.width / 2 - ext.x_bearing;
  if (box.justification == "Left") left = ax - ext.x_bearing;
  if (box.justification == "Right") left = ax - ext.width - ext.x_bearing;
  const double baseline = ay - ext.height / 2 - ext.y_bearing;
  // A dark halo keeps light text readable over any art.
  cairo_move_to(cr, left, baseline);
  cairo_text_path(cr, o.text.c_str());
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6 * o.alpha);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_move_to(cr, left, baseline);
  cairo_set_source_rgba(cr, box.colour[0] / 255, box.colour[1] / 255, box.colour[2] / 255,
                        o.alpha * box.colour[3] / 255);
  cairo_show_text(cr, o.text.c_str());
}

void draw_object(cairo_t* cr, const GameObject& o) {
  if (o.alpha <= 0) return;
  // A blank obstacle has no art of its own; its animation, when it has one, is its art.
  const bool blank = o.name == "BlankObstacle" || o.name.empty();
  const std::string art = !o.animation.empty() ? o.animation : blank ? "" : o.name;
  if (!art.empty()) draw_art(cr, o, art);
  if (!o.overlays.empty()) draw_overlays(cr, o, art);
  if (o.text_box && !o.text_box->hidden && !o.text.empty()) draw_text(cr, o);
}

}  // namespace

bool write_picture_png(const Picture& picture, const std::string& path, std::string* error) {
  const int width = std::max(1, static_cast<int>(std::lround(picture.width)));
  const int height = std::max(1, static_cast<int>(std::lround(picture.height)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.07, 0.08, 0.11);
  cairo_paint(cr);
  // Only the visible canvas: x from 0 to its width of the logical layout space.
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  for (const PictureGroup& group : picture.groups) {
    for (const PictureObject& entry : group.objects) {
      draw_object(cr, entry.object);
    }
  }
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = "cannot write " + path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace q2host
