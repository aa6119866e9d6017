// The second display's JSON: a picture as data, and the result its traces give a raising call.
#include <string>

#include "q2host/json_text.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/second_display.hpp"

namespace q2host {

// Builds a picture's JSON text from the inside out: picture_json walks groups and objects in the
// picture's own order, object_json fills one object and button_json its button. Doubles go through
// json_number. same_picture compares most of these fields, so a field added here needs a matching
// check there, or a change in it would go unnoticed. raised_result stands apart and wraps a
// message under one key.
JsonValue raised_result(std::string_view message) { return {{"raised", message}}; }

namespace {

// No button gives null. A "category" button without a category value carries its kind alone.
JsonValue button_json(const std::optional<PictureButton>& button) {
  if (!button) return nullptr;
  JsonValue out = {{"kind", button->kind}};
  if (button->kind == "tab") out["mode"] = button->mode;
  if (button->kind == "category" && button->category) {
    out["category"] = json_number(*button->category);
  }
  return out;
}

JsonValue object_json(const PictureObject& entry) {
  const GameObject& o = entry.object;
  JsonValue out = JsonValue::object();
  out["id"] = entry.id;
  out["name"] = o.name;
  out["animation"] = o.animation.empty() ? JsonValue() : JsonValue(o.animation);
  out["x"] = json_number(o.x);
  out["y"] = json_number(o.y);
  // The overall scale is folded into each axis: scale 2 with scale_x 0.5 is written as 1.
  out["scale_x"] = json_number(o.scale * o.scale_x);
  out["scale_y"] = json_number(o.scale * o.scale_y);
  out["alpha"] = json_number(o.alpha);
  JsonValue colour = JsonValue::array();
  for (const double c : o.colour) colour.push_back(json_number(c));
  out["colour"] = std::move(colour);
  // A hidden text box still has its text written here, although draw_object skips it.
  if (o.text_box && !o.text.empty()) {
    out["text"] = {
        {"text", o.text}, {"font", o.text_box->font}, {"size", json_number(o.text_box->size)}};
  } else {
    out["text"] = nullptr;
  }
  // Zero and negative parents both become null, which is why same_object treats them as equal.
  out["parent"] = o.parent > 0 ? JsonValue(o.parent) : JsonValue();
  out["overlays"] = o.overlays;
  out["button"] = button_json(entry.button);
  return out;
}

}  // namespace

std::string picture_json(const Picture& picture, bool with_frame) {
  JsonValue out = JsonValue::object();
  if (with_frame) out["frame"] = picture.frame;
  out["generation"] = json_number(picture.generation);
  out["canvas"] = {{"width", json_number(picture.width)}, {"height", json_number(picture.height)}};
  JsonValue groups = JsonValue::array();
  for (const PictureGroup& group : picture.groups) {
    JsonValue objects = JsonValue::array();
    for (const PictureObject& entry : group.objects) objects.push_back(object_json(entry));
    groups.push_back(JsonValue{{"name", group.name}, {"objects", std::move(objects)}});
  }
  out["groups"] = std::move(groups);
  return json_text(out);
}

}  // namespace q2host
