# Writes OUT: a C++ file holding each of FILES (";"-separated) as bytes, found by file name
# through q2cli::preview_asset(). Run at build time, so the page ships inside the tool.
set(body "")
set(table "")
set(i 0)
foreach(f IN LISTS FILES)
  file(READ "${f}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name "${f}" NAME)
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "${hex_length} / 2")
  string(APPEND body "const unsigned char kAsset${i}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(kAsset${i}), ${length}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from cli/preview/ by cli/embed_page.cmake; do not edit.
#include <string_view>
#include <utility>

namespace q2cli {
namespace {
${body}
const std::pair<std::string_view, std::string_view> kAssets[] = {
${table}};
}  // namespace

std::string_view preview_asset(std::string_view name) {
  for (const auto& [file, text] : kAssets) {
    if (file == name) return text;
  }
  return {};
}

}  // namespace q2cli
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
