-- The second screen's geometry and the companion names the host may use. Plain data, and the one
-- place these live: the companion reads it through the module loader, the stand-in host and the
-- desktop tool take a header generated from it at build time (native/gen/second_screen_header.lua).
-- Lengths are logical pixels of the private UI's layout space.
return {
  -- The private UI's layout space; the companion's screens are built in it whatever the display.
  layout = { width = 1920, height = 1080 },

  -- The modes in tab order. `canvas_width` is the visible part of the layout space published for
  -- the mode (from its left edge, the full layout height); `foreground` marks the trait views,
  -- whose foreground is centred vertically.
  modes = {
    { name = "traits", canvas_width = 1460, foreground = true },
    { name = "arcana", canvas_width = 1460, foreground = true },
    { name = "inventory", canvas_width = 1220 },
    { name = "gifts", canvas_width = 1220 },
  },
  canvas_height = 1080,

  -- The tab bar along the bottom of the canvas: one tab per mode, the first at `left`, `pitch`
  -- apart; the bar's zone runs from `top` to the canvas bottom and from `left` to the last tab's
  -- right edge. A tab's art is `art_width` x `art_height`, stretched to the tab. Labels use a
  -- `font_size`-point font of `em` pixels to the em, shrunk to fit `label_margin` inside the tab;
  -- a label's width is estimated at one em for a wide character, `narrow_char` ems for others.
  -- The chrome backing behind the bar is the bottom `backing_height` of the canvas.
  tab_bar = {
    left = 12,
    top = 996,
    backing_height = 96,
    pitch = 305,
    tab_width = 281,
    tab_height = 72,
    art_width = 106,
    art_height = 55,
    em = 40,
    font_size = 30,
    label_margin = 32,
    narrow_char = 0.65,
  },

  -- The trait views' HUD: the slot icons at the left edge, a little smaller than on the HUD, by
  -- their distance from the layout bottom; a HUD frame's art height and its scale when unset.
  hud = {
    slot_x = 150,
    slot_scale = 0.38,
    slot_bottom = { weapon = 840, familiar = 750 },
    frame_height = 190,
    frame_scale = 0.5,
  },

  -- Icon buttons the companion draws denser than the host: the arcana icon, which the host makes
  -- at exactly `host_scale`, and every boon icon at `min_scale` or more (`default_scale` when
  -- unset). `scale` is the companion's, `width` x `height` the hit box, `highlight` the scale of
  -- the mouse-over highlight; a dense boon's child at `child_from` is scaled to `child_scale`.
  icons = {
    arcana = { host_scale = 0.21, scale = 0.185, width = 76, height = 120, highlight = 0.5 },
    dense_boon = {
      min_scale = 0.4,
      default_scale = 0.5,
      scale = 0.38,
      width = 74,
      height = 74,
      highlight = 0.27,
      child_from = 0.5,
      child_scale = 0.38,
    },
    -- The equipped highlight's scale.
    equipped_highlight = 0.455,
  },

  -- Hit boxes of buttons that carry no size of their own.
  hit = { category = { width = 100, height = 70 }, other = { width = 80, height = 80 } },

  -- The trait screen's placement in the companion's views and the band its foreground centres:
  -- from the category title (its art height at its scale, less a gap) down to the lowest of the
  -- backing art (art height, and the band's end below the art's top), the pins and HUD frames.
  trait_screen = {
    start_x = 150,
    spacing_x = 75,
    shrine_start_x = 150,
    arcana_start_x = 135,
    arcana_spacing_x = 78,
    title_gap = 8,
    title_height = 120,
    title_scale = 0.6,
    backing_height = 1793,
    backing_band_end = 99 + 1507,
    -- Below a pin's slot, added one after the other (their sum can round differently).
    pin_bottom = { 200, 118 },
  },

  -- The native proof's text: its size and its offset below the proof object.
  probe_text = { font_size = 30, offset_y = 100 },

  -- A pointer coordinate that is not a number lands here, off every button.
  nowhere = -99999,

  -- Names the host may use, so renaming one here renames it for both sides.
  published = {
    -- Native-table entries: select a mode as a tab tap would (one argument, the mode), and the
    -- companion's status record.
    select_entry = "companion_select",
    status_entry = "companion_status",
    -- The field of a tab button's script table that holds its mode.
    tab_mode_field = "Q2DSMode",
    -- Companion code runs from chunks named by these prefixes: its parts (loaded from this
    -- directory below the mods root, named "@" and the path) and its private helper copies.
    parts_dir = "runtime/dual_screen",
    copy_chunk_prefix = "=Q2DS_",
  },
}
