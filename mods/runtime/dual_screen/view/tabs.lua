-- The four tabs along the bottom of the second display: labels from the host's text ids, a
-- font size that keeps each label on one line of its backing, and their placement.
local ctx = ...
local H, S, BAR = ctx.host, ctx.env.S, ctx.screen.tab_bar
local SEL, F, T, I, V = H.selectors, H.fields, H.templates, H.integration, H.views
local ipairs, math, tostring, type = ipairs, math, tostring, type

local WIDE = { M = true, W = true, ["%"] = true, ["@"] = true }
local EM, SIZE, ROOM = BAR.em, BAR.font_size, BAR.tab_width - BAR.label_margin
local TAB_W, TAB_H, ART_W, ART_H = BAR.tab_width, BAR.tab_height, BAR.art_width, BAR.art_height
local MODE_FIELD = ctx.screen.published.tab_mode_field

local function tab_label(mode)
  local id = H.text_ids[mode]
  local query = ctx.env.optional_helper("display_name")
  local shown = query and query({ [F.text] = id }) or nil
  if mode == "gifts" and (shown == nil or shown == id) then
    return V.gifts_label
  end
  if type(shown) ~= "string" or shown == "" then
    return tostring(id)
  end
  return shown
end

-- Estimated width in pixels: one UTF-8 character at a time, other bytes skipped.
local function label_width(label)
  local width, i, n = 0, 1, #label
  while i <= n do
    local byte = label:byte(i)
    if byte <= 0x7F then
      width = width + (WIDE[label:sub(i, i)] and 1 or BAR.narrow_char) * EM
      i = i + 1
    elseif byte >= 0xC2 and byte <= 0xF4 then
      i = i + 1
      while i <= n and label:byte(i) >= 0x80 and label:byte(i) <= 0xBF do
        i = i + 1
      end
      width = width + EM
    else
      i = i + 1
    end
  end
  return width
end

local function font_size(label)
  return SIZE * math.min(1, ROOM / math.max(1, label_width(label)))
end

local function text_record(id, label, size)
  return {
    [SEL.id] = id,
    [F.text] = label,
    [F.font] = T.font,
    [F.font_size] = size,
    [F.justification] = F.centre,
    [F.vertical_justification] = F.centre,
  }
end

local function new_tab(env, index, mode, label, size)
  local tab = ctx.env.env_helper(env.E, I.screen_component)({
    [F.name] = T.tab_button,
    [F.group] = V.chrome,
    [F.x] = BAR.left + TAB_W / 2 + (index - 1) * BAR.pitch,
    [F.y] = BAR.top + TAB_H / 2,
    [F.scale] = 1,
    [F.alpha] = 1,
    [F.alpha_target] = 1,
  })
  local id = tab[SEL.id]
  tab[MODE_FIELD], tab.Q2DSWidth, tab.Q2DSHeight = mode, TAB_W, TAB_H
  S.shell.ids[id] = true
  S.shell.tabs[index] = tab
  ctx.env.primitive("scale_x")({ [SEL.id] = id, [F.fraction] = TAB_W / ART_W })
  ctx.env.primitive("scale_y")({ [SEL.id] = id, [F.fraction] = TAB_H / ART_H })
  ctx.env.primitive("alpha")({ [SEL.id] = id, [F.fraction] = 1 })
  ctx.env.primitive("text_create")(text_record(id, label, size))
end

-- Draws the tabs (or relabels the kept ones) and points them at the new screen.
local function draw_tabs(env)
  for index, entry in ipairs(ctx.screen.modes) do
    local mode = entry.name
    local label = tab_label(mode)
    local size = font_size(label)
    local tab = S.shell.tabs[index]
    if tab == nil then
      new_tab(env, index, mode, label, size)
    else
      ctx.env.own(tab[SEL.id])
      ctx.env.primitive("text_modify")(text_record(tab[SEL.id], label, size))
    end
  end
  for _, tab in ipairs(S.shell.tabs) do
    tab[F.screen_link] = S.view.screen
  end
end

return {
  tab_label = tab_label,
  draw_tabs = draw_tabs,
}
