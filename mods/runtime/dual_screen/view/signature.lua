-- Signatures: a text of the visible structure of the shown view, compared at most twice a
-- second to decide between a value refresh in place and a rebuilding switch.
local ctx = ...
local H, G, S = ctx.host, ctx.G, ctx.env.S
local F, GL, V = H.fields, H.globals, H.views
local ipairs, next, table, tostring, type = ipairs, next, table, tostring, type

local SHOWN = { "name", "slot", "rarity", "rank", "level", "icon", "hidden", "arcana", "show_hud" }

local function skipped(key)
  return type(key) == "string"
    and (key:sub(-#V.id_suffix) == V.id_suffix or key == F.screen_link or key == V.ordered)
end

local function value_signature(value, depth)
  if type(value) ~= "table" then
    return tostring(value)
  end
  if depth <= 0 then
    return ""
  end
  local keys = {}
  for k in next, value do
    local kind = type(k)
    if (kind == "string" or kind == "number") and not skipped(k) then
      keys[#keys + 1] = k
    end
  end
  table.sort(keys, function(a, b)
    return tostring(a) < tostring(b)
  end)
  local parts = {}
  for i, k in ipairs(keys) do
    parts[i] = tostring(k) .. "=" .. value_signature(value[k], depth - 1)
  end
  return table.concat(parts, "|")
end

-- The screen's active category record, or nil.
local function active_category(screen)
  if type(screen) ~= "table" then
    return nil
  end
  local list, index = screen[F.item_categories], screen[F.active_category]
  local category = type(list) == "table" and list[index] or nil
  return type(category) == "table" and category or nil
end

local function table_or_empty(value)
  return type(value) == "table" and value or {}
end

local function hero_traits(snapshot)
  local run = snapshot and S.built.env and S.built.env.E[GL.run_state] or G[GL.run_state]
  local hero = type(run) == "table" and run[F.hero] or nil
  return table_or_empty(type(hero) == "table" and hero[F.traits] or nil)
end

local function inventory_parts(parts, category, state, screen)
  local resources = table_or_empty(state[F.resources])
  local visible = S.built.env and S.built.env.E[H.helpers.inventory_visible]
  for _, name in ipairs(table_or_empty(category[V.category.resources])) do
    if resources[name] ~= nil and type(visible) == "function" then
      parts[#parts + 1] = tostring(name) .. "=" .. tostring(visible(screen, name))
    end
  end
end

local function uses_left(trait)
  local uses, left = trait[V.trait.uses], trait[V.trait.remaining]
  return (type(uses) == "number" and uses > 0) or (type(left) == "number" and left > 0)
end

local function trait_parts(parts, category, state, snapshot)
  local display = category[V.category.display]
  local arcana = display == V.displays.arcana
  if arcana then
    parts[#parts + 1] = value_signature(state[V.game_state.arcana], 3)
  elseif display == V.displays.shrine then
    parts[#parts + 1] = value_signature(state[V.game_state.shrine], 3)
    return
  end
  for _, trait in ipairs(hero_traits(snapshot)) do
    if
      type(trait) == "table"
      and (arcana and trait[V.trait.arcana] or not arcana and not trait[V.trait.hidden])
    then
      for _, role in ipairs(SHOWN) do
        local field = V.trait[role]
        parts[#parts + 1] = field .. "=" .. tostring(trait[field])
      end
      parts[#parts + 1] = tostring(uses_left(trait))
    end
  end
end

-- `snapshot` true: the private copy the view was built from; otherwise the live host state.
local function signature(snapshot)
  local screen = S.view.screen
  local category = active_category(screen)
  local parts =
    { tostring(S.map.mode), category and tostring(category[V.category.name] or "") or "" }
  local state = snapshot and S.built.env and S.built.env.E[H.game_state] or G[H.game_state]
  state = table_or_empty(state)
  if category then
    if S.map.mode == "inventory" or S.map.mode == "gifts" then
      inventory_parts(parts, category, state, screen)
    else
      trait_parts(parts, category, state, snapshot)
    end
  end
  return table.concat(parts, "|")
end

return {
  value_signature = value_signature,
  active_category = active_category,
  signature = signature,
}
