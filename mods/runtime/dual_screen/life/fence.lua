-- The map-lifetime fence and native blanking. On a map load the host counts the load, then
-- creates the new map's objects (recycling ids of the departed map), then delivers the new map
-- state and HUD screen through two any-load callbacks in no fixed order. The fence forgets
-- everything of the departed map without touching a single host object, and holds the
-- companion back until the new map is complete.
-- Native members used (all optional): dualscreen_clear, dualscreen_content_ready,
--   dualscreen_groups.
local ctx = ...
local H, G = ctx.host, ctx.G
local S = ctx.env.S
local F = H.fields
local pcall, type = pcall, type

-- The native side keeps its last picture; without this call it would outlive the objects. A
-- held update still open is aborted first: the native side would keep holding the departed
-- picture, blanked or not, and refuse every later begin.
local function clear_native()
  ctx.env.abandon_held()
  local clear = ctx.env.bridge("dualscreen_clear")
  if clear then
    pcall(clear, S.instance.generation)
    return
  end
  local groups = ctx.env.bridge("dualscreen_groups")
  if groups then
    local w, h = ctx.env.host_size()
    pcall(groups, {}, w, h, S.instance.generation)
  end
end

-- Forgets, without destroying anything, every trace of the departed map.
local function forget_map()
  local instance = S.instance
  instance.generation = instance.generation + 1
  S.map = ctx.env.new_map(instance.completed_mode)
  S.content = ctx.env.new_content()
  S.built = ctx.env.new_built()
  S.shell = ctx.env.new_shell()
  S.view = ctx.env.new_view()
  clear_native()
end

-- The new HUD has been constructed once its trait-count component has a real id.
local function hud_built(hud)
  local components = hud[H.hud.components]
  local count = type(components) == "table" and components[H.hud.trait_count] or nil
  return type(count) == "table" and ctx.env.is_id(count[H.selectors.id])
end

-- Whether the host holds a run with a hero and the game state; the run comes second. The fence
-- and the tick's content check each add the one more table they need.
local function run_ready()
  local run = G[H.globals.run_state]
  local ready = type(run) == "table"
    and type(run[F.hero]) == "table"
    and type(G[H.game_state]) == "table"
  return ready, run
end

local function in_room()
  local ready, run = run_ready()
  return ready and type(run[F.current_room]) == "table"
end

-- A raising content-ready check counts as not ready: the fence runs before tick's protection.
local function content_ready()
  local fn = ctx.env.bridge("dualscreen_content_ready")
  if not fn then
    return false
  end
  local ok, ready = pcall(fn)
  return ok and ready == true
end

local function accepted(fence, map, hud)
  return type(map) == "table"
    and map ~= fence.map
    and type(hud) == "table"
    and hud ~= fence.hud
    and hud_built(hud)
    and in_room()
    and content_ready()
end

-- Returns whether the companion may act now.
local function observe_map_lifetime()
  local loads, map, hud = ctx.env.read_lifetime()
  local seen_map, seen_hud = S.instance.seen_map, S.instance.seen_hud
  S.instance.seen_map, S.instance.seen_hud = map, hud
  if S.instance.pending_map_lifetime == nil then
    if loads ~= S.instance.accepted_map_loads or map ~= S.instance.accepted_map then
      S.instance.pending_map_lifetime =
        { map = S.instance.accepted_map, hud = S.instance.accepted_hud, loads = loads }
      forget_map()
    end
  end
  local fence = S.instance.pending_map_lifetime
  if fence == nil then
    return true
  end
  if loads ~= fence.loads then
    -- The newer load replaces what the previous evaluation saw; when both of its callbacks
    -- already ran, the tables read now are the new map's and could never be replaced.
    -- Nothing could act since the departure was seen, so forgetting again leaves the records as
    -- fresh as they are.
    S.instance.pending_map_lifetime = { map = seen_map, hud = seen_hud, loads = loads }
    forget_map()
    return false
  end
  if not accepted(fence, map, hud) then
    return false
  end
  S.instance.accepted_map_loads, S.instance.accepted_map, S.instance.accepted_hud = loads, map, hud
  S.instance.pending_map_lifetime = nil
  return true
end

-- A committed switch renews the baseline; the HUD screen only when it is a table.
local function renew_baseline()
  local loads, map, hud = ctx.env.read_lifetime()
  S.instance.accepted_map_loads, S.instance.accepted_map = loads, map
  if type(hud) == "table" then
    S.instance.accepted_hud = hud
  end
end

return {
  clear_native = clear_native,
  observe_map_lifetime = observe_map_lifetime,
  renew_baseline = renew_baseline,
  run_ready = run_ready,
}
