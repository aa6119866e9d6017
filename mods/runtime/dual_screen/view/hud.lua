-- The private HUD of the trait views: the HUD items they borrow, rebuilt in the environment,
-- and private versions of the host's HUD show and hide functions.
local ctx = ...
local H, G, S = ctx.host, ctx.G, ctx.env.S
local SEL, F, GL, I, HP, V, A =
  H.selectors, H.fields, H.globals, H.integration, H.helpers, H.views, H.adapt
local HUD, P = H.hud, H.primitives
local SLOTS = ctx.screen.hud
local error, ipairs, next, type = error, ipairs, next, type

-- The seven HUD components the trait views show, in order.
local COMPONENTS = {
  HUD.trait_count,
  HUD.arcana_count,
  HUD.shrine_points,
  HUD.weapon_slot,
  HUD.familiar_slot,
  HUD.marker_trial,
  HUD.marker_oath,
}
-- The slot icons sit at the left edge of the trait view, a little smaller than on the HUD.
local SLOT_ICONS = {
  [HUD.weapon_slot] = { bottom = SLOTS.slot_bottom.weapon, slot = HUD.weapon_slot_name },
  [HUD.familiar_slot] = { bottom = SLOTS.slot_bottom.familiar, slot = HUD.familiar_slot_name },
}

local function table_or_empty(value)
  return type(value) == "table" and value or {}
end

local owned_now = ctx.env.owned_now

-- The ids of the trait's six HUD anchors that belong to the current generation.
local function anchor_ids(trait)
  local ids = {}
  for _, key in ipairs(V.trait.anchors) do
    if owned_now(trait[key]) then
      ids[#ids + 1] = trait[key]
    end
  end
  return ids
end

local function show_trait(E, trait, args)
  if type(trait) ~= "table" then
    return
  end
  local ids = anchor_ids(trait)
  if #ids == 0 then
    return
  end
  local fraction = type(args) == "table" and args[F.fraction] or nil
  if E.Q2DSShowHUD == false then
    fraction = 0
  elseif type(fraction) ~= "number" then
    local opacity = table_or_empty(E[H.option_cache])[H.hud_opacity]
    fraction = type(opacity) == "number" and opacity or 1
  end
  E[P.alpha]({ [SEL.ids] = ids, [F.fraction] = fraction })
end

local function each_hud_trait(E, fn)
  local hud = table_or_empty(E[GL.hud_screen])
  for _, key in ipairs({ HUD.slotted, HUD.active }) do
    for _, component in next, table_or_empty(hud[key]) do
      if type(component) == "table" and type(component[F.trait_data]) == "table" then
        fn(component[F.trait_data])
      end
    end
  end
end

-- The three private HUD functions, by host name.
local function private_hud_functions(env)
  local E = env.E
  return {
    [A.show_hud_trait] = function(trait, args)
      show_trait(E, trait, args)
    end,
    [A.show_trait_ui] = function(args)
      each_hud_trait(E, function(trait)
        show_trait(E, trait, args)
      end)
    end,
    [A.hide_trait_ui] = function()
      each_hud_trait(E, function(trait)
        show_trait(E, trait, { [F.fraction] = 0 })
      end)
    end,
  }
end

local function recreate(E, private, key, live)
  local data = type(live[HUD.data]) == "table" and ctx.env.copy_stripped(live[HUD.data]) or {}
  local icon = SLOT_ICONS[key]
  if icon then
    data[F.x], data[F.y], data[A.bottom_offset], data[F.scale] =
      SLOTS.slot_x, nil, icon.bottom, SLOTS.slot_scale
  end
  local parent_data = table_or_empty(private[A.component_data])
  local component = ctx.env.env_helper(E, I.component_from_data)(parent_data, data, {})
  if type(component) ~= "table" or not ctx.env.is_id(component[SEL.id]) then
    error("missing recreated HUD id", 0)
  end
  for field, value in next, ctx.env.copy_stripped(live) do
    if field ~= HUD.data then
      component[field] = value
    end
  end
  private[HUD.components][key] = component
  local record = S.view.objects[component[SEL.id]]
  if icon and record then
    record.hud_auxiliary, record.hud_slot = true, icon.slot
  end
end

local function add_traits(E)
  local run = table_or_empty(E[GL.run_state])
  local hero = table_or_empty(run[F.hero])
  for _, trait in ipairs(table_or_empty(hero[F.traits])) do
    if type(trait) == "table" and ctx.env.env_helper(E, HP.hud_member)(trait) then
      ctx.env.env_helper(E, HP.hud_add_trait)(trait, {})
      local slot = trait[V.trait.slot]
      if slot ~= nil then
        E.Q2DSEquippedSlots[slot] = true
      end
      for _, anchor in ipairs(V.trait.anchors) do
        local record = trait[anchor] ~= nil and S.view.objects[trait[anchor]] or nil
        if record then
          record.hud_auxiliary = true
        end
      end
    end
  end
end

-- Rebuilds the HUD items of a trait view in `env`, before the trait screen opens.
local function rebuild_hud(env)
  env.current()
  local E = env.E
  local private = E[GL.hud_screen]
  local live = table_or_empty(table_or_empty(G[GL.hud_screen])[HUD.components])
  for _, key in ipairs(COMPONENTS) do
    if type(live[key]) == "table" then
      recreate(E, private, key, live[key])
    end
  end
  add_traits(E)
end

return {
  private_hud_functions = private_hud_functions,
  rebuild_hud = rebuild_hud,
}
