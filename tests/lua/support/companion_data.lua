-- The data files the companion reads (the host profile and the second screen's geometry), loaded
-- through the runtime's own module loader as the installer loads them, and the second-screen
-- positions the companion tests derive from that geometry instead of typing them.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

local function read(rel)
  local native = fake_native.new({ phase = "late" }).native
  return sandbox.modload(sandbox.globals()).data(native, rel)
end

M.profile = read("runtime/host_profile.lua")
M.screen = read("runtime/second_screen.lua")

local SCREEN = M.screen
local TAB = SCREEN.tab_bar

-- The visible canvas width published for `mode`.
function M.canvas_width(mode)
  for _, entry in ipairs(SCREEN.modes) do
    if entry.name == mode then
      return entry.canvas_width
    end
  end
  error("no mode " .. tostring(mode))
end

-- The centre of tab `index` (1 to 4, in tab order).
function M.tab_centre(index)
  return TAB.left + TAB.tab_width / 2 + (index - 1) * TAB.pitch, TAB.top + TAB.tab_height / 2
end

-- Half a tab's width and height: from its centre to its edges.
function M.tab_half()
  return TAB.tab_width / 2, TAB.tab_height / 2
end

-- The font size of a tab label `width` pixels wide at the bar's font size, shrunk to fit the
-- tab less its margin.
function M.label_size(width)
  local room = TAB.tab_width - TAB.label_margin
  return width <= room and TAB.font_size or TAB.font_size * (room / width)
end

-- The band a trait view's foreground is centred in, piece by piece as second_screen.lua
-- describes it: its top below a category title at `y`; the bottom of pins from `y` in `space`,
-- each `height` high; the bottom of a HUD frame at `y` at the frame scale; and the offset that
-- centres a band in the layout height.
local TS, HUD = SCREEN.trait_screen, SCREEN.hud

function M.band_top(y)
  return y + TS.title_gap - TS.title_height * TS.title_scale / 2
end

function M.pins_bottom(y, space, height)
  return y + space - height + TS.pin_bottom[1] + TS.pin_bottom[2]
end

function M.frame_bottom(y)
  return y + HUD.frame_height * HUD.frame_scale / 2
end

function M.band_offset(top, bottom)
  return (SCREEN.layout.height - top - bottom) / 2
end

return M
