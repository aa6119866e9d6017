-- The trait views' layout on the second display: the trait-screen template values and the
-- vertical centring of the foreground. The band between the category header and the lowest of
-- the backing art, the pins and the HUD frames is centred in the layout height.
local ctx = ...
local H, S = ctx.host, ctx.env.S
local TS, HUD_FRAME = ctx.screen.trait_screen, ctx.screen.hud
local SEL, F, GL, T, V, A = H.selectors, H.fields, H.globals, H.templates, H.views, H.adapt
local error, ipairs, math, next, table, type = error, ipairs, math, next, table, type

local HEIGHT = ctx.screen.layout.height
local EPSILON = 1e-8

local function table_or_empty(value)
  return type(value) == "table" and value or {}
end

local function private_template(E)
  return table_or_empty(table_or_empty(E[GL.screen_templates])[T.trait_screen])
end

-- Applied to the environment's private copy of the template only.
local function template_values(E)
  local template = private_template(E)
  template[A.advanced_tooltips] = false
  template[A.trait_start_x] = TS.start_x
  template[A.trait_spacing_x] = TS.spacing_x
  template[A.shrine_start_x] = TS.shrine_start_x
  for _, category in ipairs(table_or_empty(template[F.item_categories])) do
    if type(category) == "table" then
      if category[V.category.name] == V.categories.arcana then
        category[A.trait_start_x] = TS.arcana_start_x
        category[A.trait_spacing_x] = TS.arcana_spacing_x
        category[A.extended_spacing_x] = TS.arcana_spacing_x
      elseif category[A.trait_start_x] ~= nil then
        category[A.trait_start_x] = TS.start_x
      end
    end
  end
end

-- A component's y: its own, else counted up from the bottom; nil when it has neither.
local function y_of(component)
  if type(component[F.y]) == "number" then
    return component[F.y]
  elseif type(component[A.bottom_offset]) == "number" then
    return HEIGHT - component[A.bottom_offset]
  end
  return nil
end

local function pin_bottom(source)
  local y, space, height = source[A.pin_offset_y], source[A.pin_space], source[A.pin_height]
  if type(y) == "number" and type(space) == "number" and type(height) == "number" then
    return y + space - height + TS.pin_bottom[1] + TS.pin_bottom[2]
  end
  return nil
end

-- The logical y and scale of a HUD frame, from its object record.
local function hud_frame(E, component)
  local id = type(component) == "table" and component[SEL.id] or nil
  local record = id ~= nil and S.view.objects[id] or nil
  if record == nil or type(record.Y) ~= "number" then
    return nil
  end
  local y = record.Y - (record.foreground and E.Q2DSForegroundOffsetY or 0)
  local params = table_or_empty(record.params)
  return y, type(params[F.scale]) == "number" and params[F.scale] or HUD_FRAME.frame_scale
end

-- Returns the offset, the top and the bottom of the envelope.
local function foreground_offset(env, screen, with_hud)
  local E = env.E
  local template = private_template(E)
  local data = table_or_empty(template[A.component_data])
  local title, backing = table_or_empty(data[F.category_title]), table_or_empty(data[A.background])
  local header = y_of(title)
  local top = header and header + TS.title_gap - TS.title_height * TS.title_scale / 2 or 0
  local bottom = HEIGHT
  local backing_y = y_of(backing)
  if backing_y then
    local s = type(backing[F.scale]) == "number" and backing[F.scale] or 1
    bottom = backing_y - TS.backing_height * s / 2 + TS.backing_band_end * s
  end
  bottom = math.max(bottom, pin_bottom(type(screen) == "table" and screen or template) or bottom)
  if with_hud then
    local hud = table_or_empty(E[GL.hud_screen])
    for _, component in next, table_or_empty(hud[H.hud.active]) do
      local y, scale = hud_frame(E, component)
      if y then
        bottom = math.max(bottom, y + HUD_FRAME.frame_height * scale / 2)
      end
    end
  end
  return (HEIGHT - top - bottom) / 2, top, bottom
end

local function sorted_ids(epoch)
  local ids = {}
  for id, generation in next, S.view.owned do
    if generation == epoch and S.view.objects[id] then
      ids[#ids + 1] = id
    end
  end
  table.sort(ids)
  return ids
end

local function attached(record, epoch)
  return record.parent_id ~= nil and S.view.owned[record.parent_id] == epoch
end

local function shift(env, delta)
  local locate, teleport = ctx.env.helper("location"), ctx.env.primitive("teleport")
  local ids = sorted_ids(env.epoch)
  for _, id in ipairs(ids) do
    local record = S.view.objects[id]
    if record.foreground and not attached(record, env.epoch) then
      local at = locate({ [SEL.id] = id })
      if type(at) ~= "table" or type(at[F.x]) ~= "number" or type(at[F.y]) ~= "number" then
        error("missing private foreground location", 0)
      end
      local x, y = at[F.x], at[F.y] + delta
      teleport({ [SEL.id] = id, [F.offset_x] = x, [F.offset_y] = y })
      record.X, record.Y = x, y
    end
  end
  -- A destination move's target position is fixed when it is issued.
  local move = ctx.env.primitive("move")
  for _, id in ipairs(ids) do
    local pending = S.view.objects[id].destination_move
    if type(pending) == "table" and S.view.owned[pending[SEL.destination]] == env.epoch then
      move(ctx.env.shallow(pending))
    end
  end
end

local function center_foreground(env, screen, with_hud)
  if not env.foreground then
    return
  end
  env.current()
  local E = env.E
  local offset, top, bottom = foreground_offset(env, screen, with_hud)
  local delta = offset - (E.Q2DSForegroundOffsetY or 0)
  if math.abs(delta) > EPSILON then
    shift(env, delta)
  end
  E.Q2DSForegroundOffsetY, E.Q2DSForegroundTop, E.Q2DSForegroundBottom = offset, top, bottom
end

-- Called by make_env before anything is spawned.
local function adapt_layout(env)
  local E = env.E
  template_values(E)
  if env.foreground then
    E.Q2DSForegroundOffsetY, E.Q2DSForegroundTop, E.Q2DSForegroundBottom =
      foreground_offset(env, nil, false)
  end
end

return {
  center_foreground = center_foreground,
  adapt_layout = adapt_layout,
}
