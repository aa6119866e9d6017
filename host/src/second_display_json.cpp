// The second display's JSON: a picture as data, and the text pieces of its call logs.
#include "second_display_json.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "q2host/second_display.hpp"

namespace q2host {

std::string json_quote(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string json_number(double n) {
  if (!std::isfinite(n)) return "null";
  if (n == std::floor(n) && std::fabs(n) < 1e15) {
    return std::to_string(static_cast<long long>(n));
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", n);
  return buf;
}

namespace {

std::string button_json(const std::optional<PictureButton>& button) {
  if (!button) return "null";
  std::string out = "{\"kind\": " + json_quote(button->kind);
  if (button->kind == "tab") out += ", \"mode\": " + json_quote(button->mode);
  if (button->kind == "category" && button->category) {
    out += ", \"category\": " + json_number(*button->category);
  }
  return out + "}";
}

std::string object_json(const PictureObject& entry) {
  const GameObject& o = entry.object;
  std::string out = "{\"id\": " + std::to_string(entry.id) + ", \"name\": " + json_quote(o.name);
  out += ", \"animation\": " + (o.animation.empty() ? "null" : json_quote(o.animation));
  out += ", \"x\": " + json_number(o.x) + ", \"y\": " + json_number(o.y);
  out += ", \"scale_x\": " + json_number(o.scale * o.scale_x);
  out += ", \"scale_y\": " + json_number(o.scale * o.scale_y);
  out += ", \"alpha\": " + json_number(o.alpha) + ", \"colour\": [";
  for (std::size_t i = 0; i < o.colour.size(); ++i) {
    out += (i ? ", " : "") + json_number(o.colour[i]);
  }
  out += "], \"text\": ";
  if (o.text_box && !o.text.empty()) {
    out += "{\"text\": " + json_quote(o.text) + ", \"font\": " + json_quote(o.text_box->font) +
           ", \"size\": " + json_number(o.text_box->size) + "}";
  } else {
    out += "null";
  }
  out += ", \"parent\": " + (o.parent > 0 ? std::to_string(o.parent) : std::string("null"));
  out += ", \"overlays\": [";
  for (std::size_t i = 0; i < o.overlays.size(); ++i) {
    out += (i ? ", " : "") + json_quote(o.overlays[i]);
  }
  out += "]";
  out += ", \"button\": " + button_json(entry.button);
  return out + "}";
}

}  // namespace

std::string picture_json(const Picture& picture, bool with_frame) {
  std::string out = "{";
  if (with_frame) out += "\"frame\": " + std::to_string(picture.frame) + ", ";
  out += "\"generation\": " + json_number(picture.generation);
  out += ", \"canvas\": {\"width\": " + json_number(picture.width) +
         ", \"height\": " + json_number(picture.height) + "}, \"groups\": [";
  for (std::size_t g = 0; g < picture.groups.size(); ++g) {
    const PictureGroup& group = picture.groups[g];
    out +=
        (g ? ", " : "") + std::string("{\"name\": ") + json_quote(group.name) + ", \"objects\": [";
    for (std::size_t i = 0; i < group.objects.size(); ++i) {
      out += (i ? ", " : "") + object_json(group.objects[i]);
    }
    out += "]}";
  }
  return out + "]}";
}

}  // namespace q2host
