// Whether two pictures of the second display show the same scene: the fields a picture's JSON
// carries, compared as data rather than as written bytes.
#include <cmath>

#include "q2host/second_display.hpp"

namespace q2host {
namespace {

// NaN and the infinities are all written as null: any two of them show the same.
bool same_number(double a, double b) { return a == b || (!std::isfinite(a) && !std::isfinite(b)); }

// A text shows only on an object with a text box.
const std::string* shown_text(const GameObject& o) {
  return o.text_box && !o.text.empty() ? &o.text : nullptr;
}

bool same_text(const GameObject& a, const GameObject& b) {
  const std::string* ta = shown_text(a);
  const std::string* tb = shown_text(b);
  if (ta == nullptr || tb == nullptr) return ta == tb;
  return *ta == *tb && a.text_box->font == b.text_box->font &&
         same_number(a.text_box->size, b.text_box->size);
}

bool same_object(const PictureObject& pa, const PictureObject& pb) {
  const GameObject& a = pa.object;
  const GameObject& b = pb.object;
  if (pa.id != pb.id || a.name != b.name || a.animation != b.animation || !same_number(a.x, b.x) ||
      !same_number(a.y, b.y) || !same_number(a.scale * a.scale_x, b.scale * b.scale_x) ||
      !same_number(a.scale * a.scale_y, b.scale * b.scale_y) || !same_number(a.alpha, b.alpha) ||
      (a.parent > 0 ? a.parent : 0) != (b.parent > 0 ? b.parent : 0) || a.overlays != b.overlays ||
      !same_text(a, b)) {
    return false;
  }
  for (std::size_t i = 0; i < a.colour.size(); ++i) {
    if (!same_number(a.colour[i], b.colour[i])) return false;
  }
  if (pa.button.has_value() != pb.button.has_value()) return false;
  if (!pa.button) return true;
  const PictureButton& ba = *pa.button;
  const PictureButton& bb = *pb.button;
  if (ba.kind != bb.kind) return false;
  if (ba.kind == "tab") return ba.mode == bb.mode;
  if (ba.kind != "category") return true;
  if (ba.category.has_value() != bb.category.has_value()) return false;
  return !ba.category || same_number(*ba.category, *bb.category);
}

}  // namespace

bool same_picture(const Picture& a, const Picture& b) {
  if (!same_number(a.width, b.width) || !same_number(a.height, b.height) ||
      a.groups.size() != b.groups.size()) {
    return false;
  }
  for (std::size_t g = 0; g < a.groups.size(); ++g) {
    const PictureGroup& ga = a.groups[g];
    const PictureGroup& gb = b.groups[g];
    if (ga.name != gb.name || ga.objects.size() != gb.objects.size()) return false;
    for (std::size_t i = 0; i < ga.objects.size(); ++i) {
      if (!same_object(ga.objects[i], gb.objects[i])) return false;
    }
  }
  return true;
}

}  // namespace q2host
