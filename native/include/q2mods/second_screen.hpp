// Generated from mods/runtime/second_screen.lua by scripts/layout-header.sh --write; edit that
// file.
#pragma once

#include <array>
#include <string_view>

namespace q2mods::second_screen {

// A mode, in tab order: its name, its canvas width, whether its foreground is centred.
struct Mode {
  std::string_view name;
  double canvas_width;
  bool foreground;
};
// The index is the tab's position, from 0. With the tab_bar numbers the fourth tab starts at 12 +
// 3 * 305 = 927 and ends at 927 + 281 = 1208, which leaves 12 on the 1220 canvas, the same as
// kLeft. A fifth tab would not fit there.
inline constexpr std::array<Mode, 4> kModes = {{
    Mode{"traits", 1460.0, true},
    Mode{"arcana", 1460.0, true},
    Mode{"inventory", 1220.0, false},
    Mode{"gifts", 1220.0, false},
}};
// One height serves every mode, as only the widths differ, and it equals layout::kHeight.
inline constexpr double kCanvasHeight = 1080.0;

namespace hit {

namespace category {
inline constexpr double kHeight = 70.0;
inline constexpr double kWidth = 100.0;
}  // namespace category

namespace other {
inline constexpr double kHeight = 80.0;
inline constexpr double kWidth = 80.0;
}  // namespace other
}  // namespace hit

namespace hud {
inline constexpr double kFrameHeight = 190.0;
// Applied to kFrameHeight it gives 190 * 0.5 = 95.
inline constexpr double kFrameScale = 0.5;

namespace slot_bottom {
inline constexpr double kFamiliar = 750.0;
inline constexpr double kWeapon = 840.0;
}  // namespace slot_bottom
inline constexpr double kSlotScale = 0.38;
inline constexpr double kSlotX = 150.0;
}  // namespace hud

namespace icons {

namespace arcana {
inline constexpr double kHeight = 120.0;
inline constexpr double kHighlight = 0.5;
inline constexpr double kHostScale = 0.21;
// Smaller than kHostScale: 0.185 / 0.21 is about 0.88 of that size.
inline constexpr double kScale = 0.185;
inline constexpr double kWidth = 76.0;
}  // namespace arcana

namespace dense_boon {
inline constexpr double kChildFrom = 0.5;
inline constexpr double kChildScale = 0.38;
inline constexpr double kDefaultScale = 0.5;
inline constexpr double kHeight = 74.0;
inline constexpr double kHighlight = 0.27;
inline constexpr double kMinScale = 0.4;
inline constexpr double kScale = 0.38;
inline constexpr double kWidth = 74.0;
}  // namespace dense_boon
inline constexpr double kEquippedHighlight = 0.455;
}  // namespace icons

namespace layout {
inline constexpr double kHeight = 1080.0;
inline constexpr double kWidth = 1920.0;
}  // namespace layout
// A coordinate far outside the 1920 by 1080 layout, so whatever is placed there cannot be seen.
inline constexpr double kNowhere = -99999.0;

namespace probe_text {
inline constexpr double kFontSize = 30.0;
inline constexpr double kOffsetY = 100.0;
}  // namespace probe_text

namespace published {
// In Lua a chunk name that starts with `=` is shown as it stands in messages, without the sign.
inline constexpr std::string_view kCopyChunkPrefix = "=Q2DS_";
inline constexpr std::string_view kPartsDir = "runtime/dual_screen";
inline constexpr std::string_view kSelectEntry = "companion_select";
inline constexpr std::string_view kStatusEntry = "companion_status";
inline constexpr std::string_view kTabModeField = "Q2DSMode";
}  // namespace published

namespace tab_bar {
inline constexpr double kArtHeight = 55.0;
inline constexpr double kArtWidth = 106.0;
inline constexpr double kBackingHeight = 96.0;
inline constexpr double kEm = 40.0;
inline constexpr double kFontSize = 30.0;
inline constexpr double kLabelMargin = 32.0;
inline constexpr double kLeft = 12.0;
inline constexpr double kNarrowChar = 0.65;
// Measured from one tab's left edge to the next, so the gap between tabs is 305 - 281 = 24.
inline constexpr double kPitch = 305.0;
inline constexpr double kTabHeight = 72.0;
inline constexpr double kTabWidth = 281.0;
// A tab ends at 996 + 72 = 1068, which is 12 above the canvas bottom.
inline constexpr double kTop = 996.0;
}  // namespace tab_bar

namespace trait_screen {
// Two more than icons::arcana::kWidth, so cards of 76 set at this step do not overlap.
inline constexpr double kArcanaSpacingX = 78.0;
inline constexpr double kArcanaStartX = 135.0;
inline constexpr double kBackingBandEnd = 1606.0;
inline constexpr double kBackingHeight = 1793.0;
inline constexpr std::array<double, 2> kPinBottom = {200.0, 118.0};
inline constexpr double kShrineStartX = 150.0;
inline constexpr double kSpacingX = 75.0;
inline constexpr double kStartX = 150.0;
inline constexpr double kTitleGap = 8.0;
inline constexpr double kTitleHeight = 120.0;
inline constexpr double kTitleScale = 0.6;
}  // namespace trait_screen

// This is `@` and kPartsDir; Lua reads a chunk name with `@` as a file name. The two constants
// have to change together.
inline constexpr std::string_view kPartChunkPrefix = "@runtime/dual_screen";

}  // namespace q2mods::second_screen
