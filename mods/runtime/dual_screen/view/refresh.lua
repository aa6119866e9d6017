-- The value refresh: counts, use counters, HUD texts and detail cards of the shown view are
-- brought up to date in place when the structure is unchanged.
local ctx = ...
local H, G, S = ctx.host, ctx.G, ctx.env.S
local SEL, F, GL, HP, V = H.selectors, H.fields, H.globals, H.helpers, H.views
local ipairs, next, tostring, type = ipairs, next, tostring, type

local function table_or_empty(value)
  return type(value) == "table" and value or {}
end

local function live_copy(field)
  local state = G[H.game_state]
  local value = type(state) == "table" and state[field] or nil
  return value == nil and {} or ctx.env.copy(value)
end

local function resource_name(data)
  if type(data) == "table" then
    return data[F.name]
  end
  return data
end

local owned_now = ctx.env.owned_now

local function refresh_counts(E, screen)
  local resources = table_or_empty(E[H.game_state][F.resources])
  for id, record in next, S.view.objects do
    local button = record.button
    local data = type(button) == "table" and button[F.resource_data] or nil
    if data ~= nil and owned_now(id) then
      local count = resources[resource_name(data)] or 0
      if count ~= button.Q2DSCount then
        ctx.env.primitive("set_text")({
          [SEL.id] = id,
          [F.text] = tostring(count),
          [F.auto_data] = false,
        })
        local alpha = 1
        if not (type(count) == "number" and count > 0) then
          alpha = screen[V.screen.no_resource_alpha] or 0
        end
        ctx.env.primitive("alpha")({ [SEL.id] = id, [F.fraction] = alpha })
        button.Q2DSCount = count
      end
    end
  end
end

local function traits_of(run)
  local hero = type(run) == "table" and run[F.hero] or nil
  return table_or_empty(type(hero) == "table" and hero[F.traits] or nil)
end

-- The live traits by name, in order; a trait without a name counts under "".
local function live_by_name()
  local by = {}
  for _, trait in ipairs(traits_of(G[GL.run_state])) do
    if type(trait) == "table" then
      local name = trait[V.trait.name] or ""
      by[name] = by[name] or {}
      by[name][#by[name] + 1] = trait
    end
  end
  return by
end

local function live_differs(private, live)
  for _, field in ipairs(V.trait.live) do
    if ctx.value_signature(private[field], 4) ~= ctx.value_signature(live[field], 4) then
      return true
    end
  end
  return false
end

-- Returns the set of private traits whose live fields changed.
local function refresh_traits(E)
  local by, seen, changed = live_by_name(), {}, {}
  for _, private in ipairs(traits_of(E[GL.run_state])) do
    if type(private) == "table" then
      local name = private[V.trait.name] or ""
      seen[name] = (seen[name] or 0) + 1
      local live = by[name] and by[name][seen[name]]
      if live and live_differs(private, live) then
        for _, field in ipairs(V.trait.live) do
          private[field] = ctx.env.copy_stripped(live[field])
        end
        changed[private] = true
        if E.Q2DSShowHUD and owned_now(private[V.trait.anchors[1]]) then
          ctx.env.env_helper(E, HP.hud_trait_text)(private)
        end
      end
    end
  end
  return changed
end

local function replay_details(E, changed)
  local calls = table_or_empty(E.Q2DSDetailCalls)
  for box, args in next, calls do
    if not owned_now(box) then
      calls[box] = nil
    else
      local button = type(args) == "table" and args[V.details_button] or nil
      local trait = type(button) == "table" and button[F.trait_data] or nil
      if trait ~= nil and changed[trait] then
        ctx.env.env_helper(E, HP.trait_text_data)(trait, { [V.old_values_only] = true })
        ctx.env.env_helper(E, HP.trait_details)(args)
      end
    end
  end
end

local function refresh_values()
  local screen, env = S.view.screen, S.built.env
  if screen == nil or env == nil then
    return
  end
  local E = env.E
  local state = E[H.game_state]
  if type(state) ~= "table" then
    state = {}
    E[H.game_state] = state
  end
  state[F.resources] = live_copy(F.resources)
  state[F.lifetime_resources] = live_copy(F.lifetime_resources)
  if S.map.mode == "inventory" or S.map.mode == "gifts" then
    refresh_counts(E, screen)
    return
  end
  replay_details(E, refresh_traits(E))
end

return {
  refresh_values = refresh_values,
}
