-- The four tabs along the bottom of the second display: labels from the host's text ids, a
-- font size that keeps each label on one line of its 281-pixel backing, and their placement.
local ctx = ...
local H, S = ctx.host, ctx.S
local SEL, F, T, I, V = H.selectors, H.fields, H.templates, H.integration, H.views
local ipairs, math, tostring, type = ipairs, math, tostring, type

local MODES = { "traits", "arcana", "inventory", "gifts" }
local WIDE = { M = true, W = true, ["%"] = true, ["@"] = true }
-- A 30-point font at about 96 dots per inch: 30 x 4 / 3 pixels per em.
local EM, SIZE, ROOM = 40, 30, 281 - 32
local TAB_W, TAB_H, ART_W, ART_H = 281, 72, 106, 55

local function tabLabel(mode)
  local id = H.text_ids[mode]
  local query = ctx.optional_helper("display_name")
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
local function labelWidth(label)
  local width, i, n = 0, 1, #label
  while i <= n do
    local byte = label:byte(i)
    if byte <= 0x7F then
      width = width + (WIDE[label:sub(i, i)] and 1 or 0.65) * EM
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

local function fontSize(label)
  return SIZE * math.min(1, ROOM / math.max(1, labelWidth(label)))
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
  local tab = ctx.envHelper(env.E, I.screen_component)({
    [F.name] = T.tab_button,
    [F.group] = V.chrome,
    [F.x] = 152.5 + (index - 1) * 305,
    [F.y] = 1032,
    [F.scale] = 1,
    [F.alpha] = 1,
    [F.alpha_target] = 1,
  })
  local id = tab[SEL.id]
  tab.Q2DSMode, tab.Q2DSWidth, tab.Q2DSHeight = mode, TAB_W, TAB_H
  S.shellIds[id] = true
  S.tabButtons[index] = tab
  ctx.primitive("scale_x")({ [SEL.id] = id, [F.fraction] = TAB_W / ART_W })
  ctx.primitive("scale_y")({ [SEL.id] = id, [F.fraction] = TAB_H / ART_H })
  ctx.primitive("alpha")({ [SEL.id] = id, [F.fraction] = 1 })
  ctx.primitive("text_create")(text_record(id, label, size))
end

-- Draws the tabs (or relabels the kept ones) and points them at the new screen.
local function drawTabs(env)
  for index, mode in ipairs(MODES) do
    local label = tabLabel(mode)
    local size = fontSize(label)
    local tab = S.tabButtons[index]
    if tab == nil then
      new_tab(env, index, mode, label, size)
    else
      ctx.own(tab[SEL.id])
      ctx.primitive("text_modify")(text_record(tab[SEL.id], label, size))
    end
  end
  for _, tab in ipairs(S.tabButtons) do
    tab[F.screen_link] = S.screen
  end
end

return {
  MODES = MODES,
  tabLabel = tabLabel,
  labelWidth = labelWidth,
  fontSize = fontSize,
  drawTabs = drawTabs,
}
