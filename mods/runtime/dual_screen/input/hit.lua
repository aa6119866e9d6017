-- The hit test of touch input: which of the companion's own buttons lies under a point.
local ctx = ...
local H, S = ctx.host, ctx.env.S
local F = H.fields
local HIT, MODE_FIELD = ctx.screen.hit, ctx.screen.published.tab_mode_field
local math, next, pcall, select, type = math, next, pcall, select, type

-- The kind of a button that takes part in input, or nil.
local function button_kind(button)
  if type(button) ~= "table" then
    return nil
  elseif button[MODE_FIELD] ~= nil then
    return "tab"
  elseif button[F.category_index] ~= nil then
    return "category"
  elseif button[F.trait_data] ~= nil then
    return "trait"
  elseif button[F.resource_data] ~= nil then
    return "resource"
  end
  return nil
end

local function hit_size(button, kind)
  local w, h = button.Q2DSWidth, button.Q2DSHeight
  if type(w) == "number" and type(h) == "number" then
    return w, h
  elseif kind == "category" then
    return HIT.category.width, HIT.category.height
  end
  return HIT.other.width, HIT.other.height
end

local function number(...)
  for i = 1, select("#", ...) do
    local value = select(i, ...)
    if type(value) == "number" then
      return value
    end
  end
  return nil
end

-- Where the object is drawn: the engine's answer first (it knows about re-centring and
-- flights), else what the button and its record say.
local function position(id, record)
  local query = ctx.env.optional_helper("location")
  if query then
    local ok, at = pcall(query, { [H.selectors.id] = id })
    if ok and type(at) == "table" and type(at[F.x]) == "number" and type(at[F.y]) == "number" then
      return at[F.x], at[F.y]
    end
  end
  local button = record.button
  return number(button[F.x], button[F.offset_x], record.X),
    number(button[F.y], button[F.offset_y], record.Y)
end

local function fits(kind, zone)
  if kind == "tab" then
    return zone == "chrome"
  end
  return zone == "menu"
end

-- The button at (x, y) in `zone`; of overlapping ones the most recently created wins.
local function hit_test(x, y, zone)
  local best, best_id
  for id, record in next, S.view.objects do
    local button = record.button
    local kind = button_kind(button)
    if
      kind
      and S.view.owned[id] == S.instance.generation
      and fits(kind, zone)
      and (best_id == nil or id > best_id)
    then
      local bx, by = position(id, record)
      local w, h = hit_size(button, kind)
      if bx and by and math.abs(x - bx) <= w / 2 and math.abs(y - by) <= h / 2 then
        best, best_id = button, id
      end
    end
  end
  return best
end

return {
  button_kind = button_kind,
  hit_test = hit_test,
}
