-- A fake host screen engine and a fake second-display bridge for driving the dual-screen
-- companion under busted. Engine primitives take one argument record; an empty selector acts
-- on every object, as on the device, so a test can see what a guard let through. Ids are
-- recycled when a map loads. Host script helpers are compiled in the host globals, so their
-- only upvalue is _ENV, like the host's own.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

local function read_profile()
  local text = assert(fake_native.read_repo("mods/runtime/host_profile.lua"))
  return assert(load(text, "=host_profile", "t", {}))()
end

M.profile = read_profile()
M.H = M.profile.companion

local function shallow(t)
  local out = {}
  for k, v in pairs(t) do
    out[k] = v
  end
  return out
end

-- The engine: objects by id; `calls` lists every primitive and spawner call in order.
local function engine(rig)
  local H = M.H
  local SEL = H.selectors
  local e = { objects = {}, next_id = 1, calls = {}, effects = {} }
  rig.engine = e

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

  local function primitive(key, name)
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

  local G = rig.G
  G[H.integration.spawn] = e.spawn
  for key, name in pairs(H.primitives) do
    G[name] = primitive(key, name)
  end
  G[H.integration.make_unusable] = function(args)
    for _, id in ipairs(e.select(args)) do
      if e.objects[id] then
        e.objects[id].usable = false
      end
    end
  end
  G[H.integration.make_usable] = function(args)
    for _, id in ipairs(e.select(args)) do
      if e.objects[id] then
        e.objects[id].usable = true
      end
    end
  end
  for _, role in ipairs({ "create_animation", "assign_group" }) do
    G[H.integration[role]] = primitive(role, H.integration[role])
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
  -- Threads run when the test steps them.
  rig.threads = {}
  G[H.integration.thread_start] = function(fn, ...)
    local co = coroutine.create(fn)
    rig.threads[#rig.threads + 1] = { co = co, args = table.pack(...) }
    return co
  end
  G[H.integration.wait] = function(...)
    return coroutine.yield(...)
  end
  G[H.integration.wait_unscaled] = G[H.integration.wait]
end

-- Resumes every live thread once; returns the errors that ended threads.
local function step(rig)
  local errors = {}
  for _, t in ipairs(rig.threads) do
    if coroutine.status(t.co) == "suspended" then
      local ok, err = coroutine.resume(t.co, table.unpack(t.args, 1, t.args.n))
      t.args = { n = 0 }
      if not ok then
        errors[#errors + 1] = err
      end
    end
  end
  return errors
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

-- opts.bridge: field -> value overrides (false removes a bridge function).
function M.new(opts)
  opts = opts or {}
  local fake = fake_native.new({ phase = "late" })
  local rig = { fake = fake, native = fake.native, lines = fake.lines, G = sandbox.globals() }
  local H, G = M.H, rig.G
  engine(rig)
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

  G[H.session_state] = { [H.fields.map_loads] = 0 }
  G[H.game_state] = { Resources = {} }
  G[H.globals.run_state] = { Hero = { Traits = {} }, CurrentRoom = { Name = "Opening" } }
  G[H.globals.screen_width], G[H.globals.screen_height] = 2400, 1080
  rig.map_name = "Opening"
  G[H.map_state], G[H.globals.hud_screen] = new_map(rig)

  -- Defines host script functions from Lua source, in the host globals.
  function rig.script(text)
    assert(load(text, "=HostScript", "t", G))()
  end

  -- Installs the companion as the late phase does; `snapshot` false installs without one.
  function rig.install(snapshot)
    if snapshot == nil then
      snapshot = {}
      for name, value in next, G do
        if type(value) == "function" then
          snapshot[name] = value
        end
      end
    end
    local chunk = sandbox.load_mods_file("runtime/dual_screen.lua", G)
    -- The installer's second result, the assembled members, stays with the companion.
    rig.companion = (chunk(sandbox.modload(G))(rig.native, snapshot or nil))
    return rig.companion
  end

  -- A map load: count it, recycle ids and create the new map's objects, then deliver the new
  -- map state and HUD screen through the any-load callbacks in `order` ("map", "hud").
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

  function rig.step()
    return step(rig)
  end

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

  return rig
end

return M
