-- The view of each mode, built by the host's own screen openers inside the switch's private
-- environment, and the companion's changes to the built screen: counts, suppressed stock
-- controls and the category title's draw group.
local ctx = ...
local H, S = ctx.host, ctx.env.S
local SEL, F, GL, HP, T, I, V =
  H.selectors, H.fields, H.globals, H.helpers, H.templates, H.integration, H.views
local error, ipairs, next, type = error, ipairs, next, type

local function table_or_empty(value)
  return type(value) == "table" and value or {}
end

local function position(categories, name)
  for i, category in ipairs(categories) do
    if type(category) == "table" and category[V.category.name] == name then
      return i
    end
  end
  return nil
end

-- The private inventory template keeps its ordinary categories only: a sub-screen category
-- would open a screen the companion cannot show.
local function inventory_categories(E)
  local template = E[GL.screen_templates][T.inventory]
  local kept = {}
  for _, category in ipairs(table_or_empty(template[F.item_categories])) do
    if type(category) == "table" and category[V.category.open_function] == nil then
      kept[#kept + 1] = category
    end
  end
  template[F.item_categories] = kept
  return kept
end

-- A neutral gift preview: the host's gift layout shows counts only, and its gift selection,
-- which would touch the NPC and the weapon, is never reached.
local function gifts_view(E)
  local categories = inventory_categories(E)
  local index = position(categories, V.categories.gifts) or 1
  local category = categories[index]
  if type(category) ~= "table" or category[V.category.name] ~= V.categories.gifts then
    error("missing native gift category", 0)
  end
  local unlimited = {}
  for _, name in ipairs(table_or_empty(category[V.category.resources])) do
    unlimited[name] = true
  end
  local target = { [F.name] = V.gift_preview.name, [V.gift_preview.unlimited] = unlimited }
  return ctx.env.env_helper(E, HP.inventory_open)({
    [V.inventory_args.gift_target] = target,
    [V.inventory_args.default_index] = index,
    [V.inventory_args.lock_category] = true,
  })
end

local function inventory_view(E, _, _, saved)
  local categories = inventory_categories(E)
  local index = saved and position(categories, saved.category) or 1
  return ctx.env.env_helper(E, HP.inventory_open)({ [V.inventory_args.default_index] = index })
end

local function trait_index(E, mode, explicit, saved)
  local categories = table_or_empty(E[GL.screen_templates][T.trait_screen][F.item_categories])
  local default = mode == "arcana" and V.categories.arcana or V.categories.traits
  local wanted = (not explicit and saved and saved.category) or default
  local index = position(categories, wanted) or 1
  local requirements = categories[index] and categories[index][V.category.requirements]
  if
    requirements ~= nil and not ctx.env.env_helper(E, HP.eligibility)(E[GL.run_state], requirements)
  then
    index = 1
  end
  return index
end

local function trait_view(E, mode, explicit, saved)
  local A = V.trait_args
  local screen = ctx.env.env_helper(E, HP.trait_open)({
    [A.skip_input] = true,
    [A.hide_info] = true,
    [A.default_index] = trait_index(E, mode, explicit, saved),
    [A.no_auto_pin] = true,
    [A.hide_close] = true,
    [A.tooltips_off] = true,
  })
  if type(screen) == "table" and saved then
    local buttons = table_or_empty(screen[F.trait_components])
    for _, key in ipairs(table_or_empty(saved.pins)) do
      if buttons[key] ~= nil then
        ctx.env.env_helper(E, HP.trait_pin)(screen, buttons[key], {})
      end
    end
  end
  return screen
end

local function set_counts(E)
  local resources = table_or_empty(table_or_empty(E[H.game_state])[F.resources])
  for _, record in next, S.view.objects do
    local button = record.button
    local data = type(button) == "table" and button[F.resource_data] or nil
    if data ~= nil then
      local name = type(data) == "table" and data[F.name] or data
      button.Q2DSCount = resources[name] or 0
    end
  end
end

local function owned_component(components, key)
  local component = components[key]
  local id = type(component) == "table" and component[SEL.id] or nil
  if ctx.env.owned_now(id) then
    return component, id
  end
  return nil
end

local function suppress(components)
  for _, key in ipairs(V.stock_controls) do
    local component, id = owned_component(components, key)
    if component then
      if S.view.objects[id] then
        S.view.objects[id].suppressed = true
      end
      ctx.env.primitive("text_destroy")({ [SEL.id] = id })
      ctx.env.primitive("alpha")({ [SEL.id] = id, [F.fraction] = 0 })
      component[F.on_pressed] = nil
    end
  end
end

local function header(E, components)
  local _, id = owned_component(components, F.category_title)
  if id then
    ctx.env.env_helper(E, I.assign_group)({
      [SEL.id] = id,
      [F.group_name] = V.menu_header,
      [F.draw_group] = true,
    })
    ctx.env.primitive("alpha")({ [SEL.id] = id, [F.fraction] = 1 })
  end
end

-- The modes with a foreground are trait views; the others have builders of their own.
local BUILDERS = { gifts = gifts_view, inventory = inventory_view }
for name, mode in next, ctx.modes do
  if mode.foreground then
    BUILDERS[name] = trait_view
  end
end

-- Builds the view of `mode` in `env` and makes it the companion's screen.
local function build_view(env, mode, explicit)
  local E = env.E
  -- The HUD items the trait views borrow are rebuilt privately (hud.lua).
  if ctx.modes[mode].foreground then
    ctx.rebuild_hud(env)
  end
  local screen = BUILDERS[mode](E, mode, explicit, S.content.saved[mode])
  if type(screen) ~= "table" then
    error("companion screen did not construct", 0)
  end
  set_counts(E)
  screen.Q2DSGeneration = S.instance.generation
  local components = table_or_empty(screen[F.components])
  suppress(components)
  header(E, components)
  S.view.screen = screen
  return screen
end

return {
  build_view = build_view,
}
