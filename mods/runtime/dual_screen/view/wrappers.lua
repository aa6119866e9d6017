-- Wrappers of four host helpers in a private environment: the trait-screen category display
-- (HUD items and centring follow the category), the details setter (its calls are kept for
-- the value refresh to replay), and the resource hover and inventory category display (they
-- drop the references the host leaves to a "new" badge it has destroyed, so that a later visit
-- never destroys that id a second time). `adapt_views` installs them with the private HUD.
local ctx = ...
local H, S = ctx.host, ctx.env.S
local SEL, F, GL, T, HP, V, A =
  H.selectors, H.fields, H.globals, H.templates, H.helpers, H.views, H.adapt
local HUD, P = H.hud, H.primitives
local error, next, rawset, table, tostring, type = error, next, rawset, table, tostring, type
local unpack = table.unpack

local function table_or_empty(value)
  return type(value) == "table" and value or {}
end

-- Installs the wrapper that `make` builds around the host's helper `name`. The host's version
-- is the environment's copy of it, found at its first use; the wrapper stays the entry.
local function install(env, name, make)
  local inner, wrapper
  wrapper = make(function(...)
    if inner == nil then
      inner = ctx.env.resolve(env, name)
      rawset(env.E, name, wrapper)
      if type(inner) ~= "function" then
        inner = nil
        error("missing pristine helper " .. tostring(name), 0)
      end
    end
    return inner(...)
  end)
  env.E[name] = wrapper
end

local function categories(E, screen, template)
  local list = type(screen) == "table" and screen[F.item_categories] or nil
  if type(list) ~= "table" then
    local templates = table_or_empty(E[GL.screen_templates])
    list = table_or_empty(templates[template])[F.item_categories]
  end
  return table_or_empty(list)
end

local function trait_category(env)
  local E = env.E
  return function(inner)
    return function(screen, index, args)
      env.current()
      local category = table_or_empty(categories(E, screen, T.trait_screen)[index])
      local display = category[V.category.display]
      E.Q2DSShowHUD = display == V.displays.traits or display == V.displays.overflow
      ctx.center_foreground(env, screen, E.Q2DSShowHUD)
      local results = table.pack(inner(screen, index, args))
      if not E.Q2DSShowHUD then
        E[A.hide_trait_ui]()
        local components = table_or_empty(table_or_empty(E[GL.hud_screen])[HUD.components])
        for _, key in next, { HUD.weapon_slot, HUD.familiar_slot } do
          local id = table_or_empty(components[key])[SEL.id]
          if ctx.env.owned_now(id) then
            E[P.alpha]({ [SEL.id] = id, [F.fraction] = 0 })
          end
        end
      end
      return unpack(results, 1, results.n)
    end
  end
end

local function details_setter(env)
  local E = env.E
  return function(inner)
    return function(args)
      if type(args) == "table" then
        local box = args[V.details_box]
        if box == nil then
          box = args[V.title_box]
        end
        if box ~= nil then
          E.Q2DSDetailCalls[box] = args
        end
      end
      return inner(args)
    end
  end
end

-- A badge is a component ({Id}) or a bare id.
local function badge_id(badge)
  if type(badge) == "table" then
    return badge[SEL.id]
  end
  return badge
end

local function owned_in(env, id)
  return id ~= nil and S.view.owned[id] == env.epoch
end

local function resource_name(button)
  local data = button[F.resource_data]
  if type(data) == "table" then
    return data[F.name]
  end
  return data
end

local function resource_hover(env)
  return function(inner)
    return function(button, ...)
      env.current()
      local valid = type(button) == "table"
      local badge = valid and badge_id(button[A.new_badge]) or nil
      local owned = owned_in(env, badge)
      local results = table.pack(inner(button, ...))
      env.current()
      if owned and badge_id(button[A.new_badge]) == badge and not owned_in(env, badge) then
        button[A.new_badge] = nil
        local screen = table_or_empty(button[F.screen_link])
        local components = table_or_empty(screen[F.components])
        local key = A.badge_key .. tostring(resource_name(button))
        if badge_id(components[key]) == badge then
          components[key] = nil
        end
      end
      return unpack(results, 1, results.n)
    end
  end
end

local function inventory_category(env)
  local E = env.E
  return function(inner)
    return function(screen, index, ...)
      env.current()
      local category = table_or_empty(categories(E, screen, T.inventory)[index])
      local components = table_or_empty(type(screen) == "table" and screen[F.components] or nil)
      local key = A.badge_key .. tostring(category[V.category.name])
      local badge = badge_id(components[key])
      local owned = owned_in(env, badge)
      local results = table.pack(inner(screen, index, ...))
      env.current()
      if owned and badge_id(components[key]) == badge and not owned_in(env, badge) then
        components[key] = nil
      end
      return unpack(results, 1, results.n)
    end
  end
end

-- Called by make_env last: the view adaptations become plain entries of the environment.
local function adapt_views(env)
  for name, fn in next, ctx.private_hud_functions(env) do
    env.E[name] = fn
  end
  install(env, HP.trait_category, trait_category(env))
  install(env, HP.trait_details, details_setter(env))
  install(env, HP.resource_hover, resource_hover(env))
  install(env, HP.inventory_category, inventory_category(env))
end

return {
  adapt_views = adapt_views,
}
