-- The dual-screen companion over the fake host (fake_host.lua: host-like globals, the engine's
-- script threads, a frame function): a fake screen engine and a fake second-display bridge on
-- top. Engine primitives take one argument record; an empty selector acts on every object, as
-- on the device, so a test can see what a guard let through. Ids are recycled when a map loads.
-- Host script helpers are compiled in the host globals, so their only upvalue is _ENV, like the
-- host's own.
local data = require("tests.lua.support.companion_data")
local fake_host = require("tests.lua.support.fake_host")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

M.profile = data.profile
M.H = M.profile.companion

local shallow = sandbox.copy

-- The engine's objects: spawning records one, and a selector picks the ids a call acts on.
local function objects(rig, e)
  function e.spawn(args)
    local id = e.spawn_override or e.next_id
    e.spawn_override = nil
    e.next_id = math.max(e.next_id, type(id) == "number" and id or 0) + 1
    if type(id) == "number" and id > 0 then
      e.objects[id] = {
        id = id,
        name = args.Name,
        group = args.Group,
        x = args.X,
        y = args.Y,
        alpha = 1,
        usable = true,
      }
    end
    e.calls[#e.calls + 1] = { fn = "spawn", args = shallow(args), result = id }
    return id
  end

  -- The objects a record selects: every object when it names none.
  local SEL = M.H.selectors
  function e.select(args)
    local ids, any = {}, false
    for _, field in ipairs({ SEL.id, SEL.destination }) do
      if args[field] ~= nil then
        ids[#ids + 1], any = args[field], true
      end
    end
    for _, field in ipairs({ SEL.ids, SEL.destinations }) do
      for _, id in ipairs(args[field] or {}) do
        ids[#ids + 1], any = id, true
      end
    end
    if not any then
      for id in pairs(e.objects) do
        ids[#ids + 1] = id
      end
      table.sort(ids)
    end
    return ids
  end
  rig.G[M.H.integration.spawn] = e.spawn
end

-- A recorded primitive: its call, then its effect on each selected object.
local function primitive(e, key, name)
  return function(args)
    local ids = e.select(args)
    e.calls[#e.calls + 1] = { fn = name, key = key, args = shallow(args), ids = ids }
    for _, id in ipairs(ids) do
      local object = e.objects[id]
      if object then
        if key == "alpha" then
          object.alpha = args.Fraction
        elseif key == "destroy" then
          e.objects[id] = nil
        elseif key == "text_create" or key == "set_text" then
          object.text = args.Text
        end
      end
    end
    return #ids > 0
  end
end

-- Sets `usable` on the objects a record selects.
local function usability(e, usable)
  return function(args)
    for _, id in ipairs(e.select(args)) do
      if e.objects[id] then
        e.objects[id].usable = usable
      end
    end
  end
end

-- The primitives, the integration functions and the blocked functions, in the host globals.
local function primitives(rig, e)
  local H, G = M.H, rig.G
  for key, name in pairs(H.primitives) do
    G[name] = primitive(e, key, name)
  end
  G[H.integration.make_unusable] = usability(e, false)
  G[H.integration.make_usable] = usability(e, true)
  for _, role in ipairs({ "create_animation", "assign_group" }) do
    G[H.integration[role]] = primitive(e, role, H.integration[role])
  end
  -- Draw groups are names, not objects.
  for _, role in ipairs({ "create_group", "order_group" }) do
    local name = H.integration[role]
    G[name] = function(args)
      e.calls[#e.calls + 1] = { fn = name, key = role, args = shallow(args), ids = {} }
      return true
    end
  end
  -- Every blocked function has an effect a test can see.
  for _, names in pairs(H.blocked) do
    for _, name in ipairs(names) do
      G[name] = function()
        e.effects[#e.effects + 1] = name
        rig.native.log("host effect: " .. name)
      end
    end
  end
  -- The host places an object spawned without a position at the menu canvas's centre.
  G[H.integration.location] = function(args)
    local object = e.objects[args.Id]
    return object and { X = object.x or 960, Y = object.y or 540 } or nil
  end
end

-- The engine: objects by id; `calls` lists every primitive and spawner call in order.
local function engine(rig)
  local e = { objects = {}, next_id = 1, calls = {}, effects = {} }
  rig.engine = e
  objects(rig, e)
  primitives(rig, e)
end

-- The fake bridge: dualscreen_<key> answers rig.bridge[key] (a function is called) and records
-- its call in rig.bridge_calls. opts.bridge: key -> value overrides (false removes a function).
local function bridge(rig, opts)
  rig.bridge = {
    enabled = true,
    canvas = true,
    probe_ready = false,
    ready = true,
    content_ready = true,
    groups = true,
  }
  rig.bridge_calls = {}
  local function answer(name, key)
    rig.native[name] = function(...)
      rig.bridge_calls[#rig.bridge_calls + 1] = { fn = name, args = table.pack(...) }
      local value = rig.bridge[key]
      if type(value) == "function" then
        return value(...)
      end
      return value
    end
  end
  for key in pairs(rig.bridge) do
    answer("dualscreen_" .. key, key)
  end
  answer("dualscreen_clear", "clear")
  -- Adds (or changes) the bridge function dualscreen_<key>, answering `value`.
  function rig.answer(key, value)
    rig.bridge[key] = value
    answer("dualscreen_" .. key, key)
  end
  for key, value in pairs(opts.bridge or {}) do
    if value == false then
      rig.native["dualscreen_" .. key] = nil
    else
      rig.bridge[key] = value
    end
  end
end

-- The host's map, HUD and run state for one map.
local function new_map(rig)
  local H = M.H
  local map = { Map = rig.map_name }
  local hud = {}
  hud[H.hud.components] =
    { [H.hud.trait_count] = { Id = rig.engine.spawn({ Name = "Count", Group = "HUD" }) } }
  hud[H.hud.slotted], hud[H.hud.active] = {}, {}
  return map, hud
end

-- The host's session, game and run state, its screen size and the first map.
local function host_state(rig)
  local H, G = M.H, rig.G
  G[H.session_state] = { [H.fields.map_loads] = 0 }
  G[H.game_state] = { Resources = {} }
  G[H.globals.run_state] = { Hero = { Traits = {} }, CurrentRoom = { Name = "Opening" } }
  G[H.globals.screen_width], G[H.globals.screen_height] = 2400, 1080
  rig.map_name = "Opening"
  G[H.map_state], G[H.globals.hud_screen] = new_map(rig)
end

-- Map loads: a load counts, recycles ids and creates the new map's objects; `deliver` hands the
-- new map state or HUD screen to the host globals, as the any-load callbacks do.
local function map_loads(rig)
  local H, G = M.H, rig.G
  -- Delivers the new map's state through the callbacks in `order` ("map", "hud").
  function rig.load_map(name, order)
    local session = G[H.session_state]
    session[H.fields.map_loads] = session[H.fields.map_loads] + 1
    rig.engine.objects, rig.engine.next_id = {}, 1
    rig.map_name = name or "Next"
    local map, hud = new_map(rig)
    rig.pending = { map = map, hud = hud }
    for _, which in ipairs(order or {}) do
      rig.deliver(which)
    end
  end

  function rig.deliver(which)
    if which == "map" then
      G[H.map_state] = rig.pending.map
    else
      G[H.globals.hud_screen] = rig.pending.hud
    end
  end
end

-- What a test reads of the fakes: engine calls, live objects and the pristine functions.
local function queries(rig)
  -- Calls since index `from`, of engine function `fn` (any when nil).
  function rig.calls(fn, from)
    local out = {}
    for i = from or 1, #rig.engine.calls do
      local call = rig.engine.calls[i]
      if fn == nil or call.fn == fn then
        out[#out + 1] = call
      end
    end
    return out
  end

  -- The live objects named `name`, left to right (by id where they share an x).
  function rig.named(name)
    local out = {}
    for _, object in pairs(rig.engine.objects) do
      if object.name == name then
        out[#out + 1] = object
      end
    end
    table.sort(out, function(a, b)
      local ax, bx = a.x or 0, b.x or 0
      if ax ~= bx then
        return ax < bx
      end
      return a.id < b.id
    end)
    return out
  end

  -- The pristine functions of the host globals, as the late phase takes them.
  function rig.snapshot()
    local out = {}
    for name, value in next, rig.G do
      if type(value) == "function" then
        out[name] = value
      end
    end
    return out
  end
end

-- The fake host's rig, its engine and bridge added; its script threads run when the test steps
-- them (rig.step, one engine frame each).
function M.new(opts)
  opts = opts or {}
  local rig = fake_host.new({ phase = "late", host = M.profile })
  local G = rig.G
  G[M.H.integration.wait_unscaled] = G[M.H.integration.wait]
  engine(rig)
  bridge(rig, opts)
  host_state(rig)
  map_loads(rig)
  queries(rig)

  -- Defines host script functions from Lua source, in the host globals.
  function rig.script(text)
    assert(load(text, "=HostScript", "t", G))()
  end

  -- Installs the companion as the late phase does; `snapshot` false installs without one.
  function rig.install(snapshot)
    if snapshot == nil then
      snapshot = rig.snapshot()
    end
    local chunk = sandbox.load_mods_file("runtime/dual_screen.lua", G)
    -- The installer's second result, the assembled members, stays with the companion.
    rig.companion = (chunk(sandbox.modload(G))(rig.native, snapshot or nil))
    return rig.companion
  end

  return rig
end

return M
