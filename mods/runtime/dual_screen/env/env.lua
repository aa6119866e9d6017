-- The private environment of one switch: a fresh global table in which the host's UI helpers
-- find copies of the host's state, fixed screen coordinates, harmless replacements for screen
-- management and guarded screen primitives. It belongs to the generation that built it.
local ctx = ...
local H, G, S, LAYOUT = ctx.host, ctx.G, ctx.S, ctx.screen.layout
local F, GL, HP, I = H.fields, H.globals, H.helpers, H.integration
local error, ipairs, pairs, setmetatable, tostring, type =
  error, ipairs, pairs, setmetatable, tostring, type

-- The private UI stays on the fixed layout space; the real projection reaches the native side
-- only through canvas publication.
local FIXED = {
  screen_width = LAYOUT.width,
  screen_height = LAYOUT.height,
  screen_center_x = LAYOUT.width / 2,
  screen_center_y = LAYOUT.height / 2,
  native_width = LAYOUT.width,
  native_height = LAYOUT.height,
  native_center_x = LAYOUT.width / 2,
  native_center_y = LAYOUT.height / 2,
  native_offset_x = 0,
  native_offset_y = 0,
  screen_scale_x = 1,
  screen_scale_y = 1,
}
local PILLARBOX = { pillarbox_left = 0, pillarbox_right = LAYOUT.width, pillarbox_scale = 0 }
local LIBRARIES = { "math", "string", "table", "coroutine", "debug" }
local BASE = {
  pairs = pairs,
  ipairs = ipairs,
  next = next,
  type = type,
  tostring = tostring,
  tonumber = tonumber,
  assert = assert,
  error = error,
  pcall = pcall,
  xpcall = xpcall,
  unpack = table.unpack,
  select = select,
  rawget = rawget,
  rawset = rawset,
  setmetatable = setmetatable,
  getmetatable = getmetatable,
}

local function nothing() end

local function always_false()
  return false
end

local function hud_tables()
  local hud = H.hud
  return { hud.components, hud.slotted, hud.active }
end

-- Step 17: the live HUD screen without its component tables, the live screen mapping to the
-- private one so that references back to it stay private.
local function private_hud(with_content)
  local live = G[GL.hud_screen]
  local private = {}
  if with_content and type(live) == "table" then
    local skip, memo = {}, { [live] = private }
    for _, key in ipairs(hud_tables()) do
      skip[key] = true
    end
    for k, v in next, live do
      if not skip[k] then
        private[ctx.copy(k, memo)] = ctx.copy(v, memo)
      end
    end
  end
  for _, key in ipairs(hud_tables()) do
    private[key] = {}
  end
  return private
end

-- Step 10: screen management that must never reach the host's versions.
local function replacements(env)
  local function request(mode)
    return function()
      env.current()
      env.request(mode)
    end
  end
  local function unusable(args)
    env.current()
    ctx.check(args)
    return ctx.pristine("make_unusable")(args)
  end
  return {
    [HP.screen_open] = always_false,
    [HP.trait_info_button] = always_false,
    [HP.trait_highlight] = nothing,
    [HP.screen_close] = nothing,
    [HP.trait_close] = request("traits"),
    [HP.inventory_close] = request("inventory"),
    [HP.inventory_open_presentation] = nothing,
    [HP.inventory_close_presentation] = nothing,
    [HP.sound] = nothing,
    -- The host's cursor and use logic must never pick a companion object.
    [I.make_usable] = unusable,
    [I.make_unusable] = unusable,
    [HP.spell_hud] = nothing,
  }
end

local function merge(into, entries)
  for k, v in pairs(entries) do
    into[k] = v
  end
end

-- Steps 4 to 8: private state.
local function private_state(E, with_content)
  for _, name in ipairs(H.state_tables) do
    local live = G[name]
    E[name] = live == nil and {} or ctx.copy(live)
  end
  local run = G[GL.run_state]
  E[GL.run_state] = with_content and run ~= nil and ctx.copy_stripped(run) or {}
  E[GL.open_screens], E[GL.open_order], E[GL.screen_anchors] = {}, {}, {}
  local templates = G[GL.screen_templates]
  E[GL.screen_templates] = templates == nil and {} or ctx.lazy_static(templates)
  for role, value in pairs(FIXED) do
    E[GL[role]] = value
  end
  local screen_state = E[H.screen_state]
  if type(screen_state) == "table" then
    for role, value in pairs(PILLARBOX) do
      screen_state[F[role]] = value
    end
  end
end

-- The host helper `name` as the environment resolves it; a host without it gets a clear error
-- rather than a call of nil.
local function env_helper(E, name)
  local fn = E[name]
  if type(fn) ~= "function" then
    error("missing pristine helper " .. tostring(name), 0)
  end
  return fn
end

-- `hooks`: observe (the fence: whether the companion may act now), stop (disables it), request
-- (asks for a mode), adapt_layout and adapt_views (the views' changes to a fresh environment).
local function make_env(with_content, hooks)
  if not ctx.snapshot then
    error("missing pristine companion helper snapshot", 0)
  end
  local E = {}
  local env = {
    E = E,
    epoch = S.instance.generation,
    foreground = with_content and (ctx.modes[S.map.mode] or {}).foreground or false,
    observe = hooks.observe,
    stop = hooks.stop,
    request = hooks.request,
  }
  function env.current()
    if not env.observe() or S.instance.generation ~= env.epoch then
      error(ctx.STALE)
    end
  end
  E._G = E
  private_state(E, with_content)
  E.Q2DSForegroundOffsetY = 0
  -- The trait-screen template values and the initial foreground envelope, before anything is
  -- spawned.
  hooks.adapt_layout(env, with_content)
  merge(E, replacements(env))
  merge(E, ctx.spawners(env))
  merge(E, ctx.guarded_primitives(env))
  merge(E, ctx.threading(env))
  setmetatable(E, {
    __index = function(_, name)
      return ctx.resolve(env, name)
    end,
  })
  for _, name in ipairs(LIBRARIES) do
    E[name] = G[name]
  end
  merge(E, BASE)
  E[GL.hud_screen] = private_hud(with_content)
  E.Q2DSShowHUD, E.Q2DSEquippedSlots, E.Q2DSDetailCalls = true, {}, {}
  -- The private HUD functions, foreground centring and the wrappers of four host helpers come
  -- last, as plain entries.
  hooks.adapt_views(env, with_content)
  return env
end

return {
  env_helper = env_helper,
  make_env = make_env,
}
