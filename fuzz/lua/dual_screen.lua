-- The dual-screen companion under arbitrary gestures and bridge answers: each input is a timeline
-- of frames, gesture records (queued for the poll or dispatched directly), bridge answers of any
-- Lua value, map loads in either delivery order, room, trait and resource changes and time steps,
-- run over the busted rigs' fake host engine. Invariants: `tick`, `dispatch` and `close` never
-- raise; no host script thread ends in an error; the queue never exceeds 128 records; at most 16
-- error lines and 40 summaries are logged; the companion is disabled only by a queue overflow
-- or by a refused group registration (the fake host's helpers never fail).
local S = ...
local real = S.native

local SUPPORT = "/tests/lua/support/"
-- What may disable the companion here: a queue overflow and a native side that refuses the
-- groups of a switch or of the proof view. The fake host's helpers never fail.
local REASONS = {
  "^companion pointer queue overflow$",
  "^backend rejected companion groups\n",
  "^backend rejected native proof group\n",
}
local QUEUE_LIMIT, ERROR_LINES, SUMMARIES = 128, 16, 40

-- Lines the companion writes outside its bounded error log.
local ORDINARY = {
  "^dual screen refresh: ",
  "^dual screen input wait: ",
  "^dual screen background package: ",
  "^dual screen native proof: ",
  "^dual screen disabled: ",
  "^host: ",
}

local texts = {}
local function read_cached(path)
  local text = texts[path]
  if text == nil then
    text = assert(real.readfile(path))
    texts[path] = text
  end
  return text
end

-- The rigs' plain-Lua dependencies, over the real native table's file reads: this state has
-- no io and no require.
local modules = {}
local function load_support(name, env)
  env.require = function(module)
    local found = modules[module]
    assert(found ~= nil, "the fuzz rig has no module " .. tostring(module))
    return found
  end
  local path = S.repo .. SUPPORT .. name .. ".lua"
  return assert(load(read_cached(path), "@" .. path:sub(#S.repo + 2), "t", env))()
end

local function support_env()
  return setmetatable({}, { __index = _ENV })
end

local fake_native = {}
modules["tests.lua.support.fake_native"] = fake_native
fake_native.read_repo = function(rel)
  return read_cached(S.repo .. "/" .. rel)
end
fake_native.repo_data = function(rel)
  return assert(load(fake_native.read_repo(rel), "=" .. rel, "t", {}))()
end
fake_native.new = function(opts)
  local fake = { lines = {} }
  fake.native = {
    dir = real.dir,
    content = "/content",
    phase = opts and opts.phase or "late",
    readfile = function(path)
      return read_cached(path)
    end,
    log = function(line)
      fake.lines[#fake.lines + 1] = tostring(line)
    end,
  }
  return fake
end
modules["tests.lua.support.sandbox"] = load_support("sandbox", support_env())
fake_native.state = function(opts)
  local fake = fake_native.new(opts)
  local G = modules["tests.lua.support.sandbox"].globals()
  G.Q2Mods = fake.native
  return fake, G
end
modules["tests.lua.support.fake_host"] = load_support("fake_host", support_env())
modules["tests.lua.support.lists"] = load_support("lists", support_env())
modules["tests.lua.support.companion_data"] = load_support("companion_data", support_env())
local rig_lib = load_support("companion_rig", support_env())
modules["tests.lua.support.companion_views"] = load_support("companion_views", support_env())
local touch = load_support("companion_touch", support_env())

-- Input bytes, read one at a time; zero once they run out.
local function reader(input)
  local pos = 0
  return function()
    pos = pos + 1
    return input:byte(pos) or 0
  end, function()
    return pos < #input
  end
end

local WORDS = {
  "down",
  "up",
  "move",
  "cancel",
  "mode",
  "menu",
  "chrome",
  "none",
  "traits",
  "arcana",
  "inventory",
  "gifts",
  "",
  "token",
}
local KEYS = {
  "kind",
  "x",
  "y",
  "pointer_id",
  "pointerId",
  "zone",
  "generation",
  "mode",
  "scaleX",
  "scaleY",
  "revision",
  "background",
  "menuBackground",
  "chromeBackground",
  1,
  2,
}

local value
-- Any Lua value a bridge answer or a record field could be.
function value(byte, depth)
  local b = byte() % 16
  if b == 0 then
    return nil
  elseif b == 1 then
    return false
  elseif b == 2 then
    return true
  elseif b == 3 then
    return byte() - 128
  elseif b == 4 then
    return 0 / 0
  elseif b == 5 then
    return math.huge
  elseif b == 6 then
    return -math.huge
  elseif b == 7 then
    return byte() / 16 - 4
  elseif b == 8 then
    return 2 ^ 53 + byte()
  elseif b == 9 then
    return WORDS[byte() % #WORDS + 1]
  elseif b == 10 then
    local chars = {}
    for i = 1, byte() % 8 do
      chars[i] = string.char(byte())
    end
    return table.concat(chars)
  elseif b == 11 and depth > 0 then
    local t = {}
    for _ = 1, byte() % 6 do
      local key = KEYS[byte() % #KEYS + 1]
      t[key] = value(byte, depth - 1)
    end
    return t
  elseif b == 12 and depth > 0 then
    local t = {}
    for i = 1, byte() % 4 do
      t[i] = value(byte, depth - 1)
    end
    return t
  elseif b == 13 then
    local answer = value(byte, 0)
    return function()
      return answer
    end
  elseif b == 14 then
    return -0.0
  end
  return byte()
end

local KINDS = { "down", "up", "move", "cancel", "mode", "down", "up", "move" }
local ZONES = { "menu", "menu", "chrome", "none" }
local MODES = { "traits", "arcana", "inventory", "gifts", "bogus" }

-- A gesture record that mostly looks like the native side's, of the generation on screen.
local function gesture(byte, rig)
  local fields = {
    pointer_id = byte() % 3,
    zone = ZONES[byte() % #ZONES + 1],
    mode = MODES[byte() % #MODES + 1],
  }
  local flags = byte()
  if flags % 4 == 0 then
    fields.generation = value(byte, 1)
  end
  if flags % 8 == 1 then
    fields.pointer_id = value(byte, 1)
  end
  if flags % 16 == 2 then
    fields.zone = value(byte, 1)
  end
  local x = flags % 32 == 3 and value(byte, 1) or byte() * 10
  local y = flags % 64 == 4 and value(byte, 1) or byte() * 5
  return touch.record(rig, KINDS[byte() % #KINDS + 1], x, y, fields)
end

local BRIDGE = {
  "enabled",
  "canvas",
  "probe_ready",
  "ready",
  "content_ready",
  "groups",
  "content_epoch",
  "layout",
  "clock",
  "update_begin",
  "update_end",
  "update_abort",
  "clear",
}

local function layout_scale(byte)
  local weird = { 0 / 0, 0, -1, math.huge, 0.5, 1, 2 }
  return weird[byte() % #weird + 1]
end

local function layout(byte)
  local rect = function()
    return {
      x = byte() * 8,
      y = byte() * 4,
      scaleX = layout_scale(byte),
      scaleY = layout_scale(byte),
    }
  end
  return {
    background = rect(),
    menuBackground = rect(),
    chromeBackground = rect(),
    revision = byte() % 4,
    generation = byte() % 4,
  }
end

local function new_rig()
  local rig = touch.install(rig_lib.new())
  local views = modules["tests.lua.support.companion_views"]
  rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
  rig.install()
  return rig, views
end

local function disabled_reasons(rig)
  local out = {}
  for _, line in ipairs(rig.lines) do
    local reason = line:match("^dual screen disabled: (.*)$")
    if reason then
      out[#out + 1] = reason
    end
  end
  return out
end

local function check_invariants(rig, step)
  local st = rig.companion.status()
  S.check(st.queued <= QUEUE_LIMIT, "step %d: the queue holds %d records", step, st.queued)
  local errors, summaries = 0, 0
  for _, line in ipairs(rig.lines) do
    if line:find("^dual screen refresh: ") then
      summaries = summaries + 1
    end
    local ordinary = false
    for _, pattern in ipairs(ORDINARY) do
      ordinary = ordinary or line:find(pattern) ~= nil
    end
    if not ordinary then
      errors = errors + 1
    end
  end
  S.check(errors <= ERROR_LINES, "step %d: %d error lines", step, errors)
  S.check(summaries <= SUMMARIES, "step %d: %d summaries", step, summaries)
  local reasons = disabled_reasons(rig)
  S.check(#reasons <= 1, "step %d: disabled %d times", step, #reasons)
  if st.failed then
    local allowed = false
    for _, pattern in ipairs(REASONS) do
      allowed = allowed or (reasons[1] or ""):find(pattern) ~= nil
    end
    S.check(allowed, "step %d: disabled for %s", step, S.show(reasons[1] or "(no line)"))
  end
end

local function frame(rig, step)
  local ok, err = pcall(rig.companion.tick)
  S.check(ok, "step %d: tick raised: %s", step, tostring(err))
  local errors = rig.step()
  S.check(#errors == 0, "step %d: a host thread failed: %s", step, tostring(errors[1]))
end

local function protected(step, what, fn, ...)
  local ok, err = pcall(fn, ...)
  S.check(ok, "step %d: %s raised: %s", step, what, tostring(err))
end

local ORDERS = { {}, { "map" }, { "hud" }, { "map", "hud" }, { "hud", "map" } }

local function check(input)
  local byte, more = reader(input)
  local rig, views = new_rig()
  local G, companion = rig.G, rig.companion
  -- Most inputs start from a view on screen; a zero first byte starts cold.
  if byte() ~= 0 then
    views.settle(rig)
  end
  local step = 0
  while more() do
    step = step + 1
    local op = byte() % 24
    if op < 6 then
      frame(rig, step)
    elseif op == 6 then
      rig.gestures[#rig.gestures + 1] = gesture(byte, rig)
    elseif op == 7 then
      rig.gestures[#rig.gestures + 1] = value(byte, 2)
    elseif op == 8 then
      protected(step, "dispatch", companion.dispatch, gesture(byte, rig))
    elseif op == 9 then
      protected(step, "dispatch", companion.dispatch, value(byte, 2))
    elseif op == 10 then
      rig.answer(BRIDGE[byte() % #BRIDGE + 1], value(byte, 2))
    elseif op == 11 then
      rig.layout = layout(byte)
      rig.answer("layout", function()
        return rig.layout
      end)
    elseif op == 12 then
      -- A bridge function the native side does not offer at all.
      rig.native["dualscreen_" .. BRIDGE[byte() % #BRIDGE + 1]] = nil
    elseif op == 13 then
      rig.load_map("Map" .. byte() % 4, ORDERS[byte() % #ORDERS + 1])
    elseif op == 14 and rig.pending then
      rig.deliver(byte() % 2 == 0 and "map" or "hud")
    elseif op == 15 then
      G.CurrentRun.CurrentRoom = { Name = "Room" .. byte() % 3 }
    elseif op == 16 then
      local traits = G.CurrentRun.Hero.Traits
      local b = byte()
      if b % 3 == 0 then
        traits[#traits + 1] = views.trait(b % 2 == 0 and "Swift" or "Sturdy")
      elseif b % 3 == 1 then
        table.remove(traits)
      elseif traits[1] then
        traits[1].Uses = b
      end
    elseif op == 17 then
      G.GameState.Resources.Seed = byte() % 5
    elseif op == 18 then
      local mode = MODES[byte() % #MODES + 1]
      local ok, err = pcall(companion.select, mode)
      S.check(ok or mode == "bogus", "step %d: select(%s) raised: %s", step, mode, tostring(err))
    elseif op == 19 then
      rig.now = rig.now + byte() / 20
    elseif op == 20 then
      -- A burst of moves, as a dragging finger sends them.
      local x, n = byte() * 10, byte() % 40
      for i = 1, n do
        rig.gestures[#rig.gestures + 1] = touch.record(rig, "move", x + i, 300)
      end
    elseif op == 21 then
      protected(step, "close", companion.close)
    elseif op == 22 then
      rig.answer("content_epoch", byte() % 3)
    else
      -- A run of frames with time passing, long enough for refreshes and waits to come due.
      for _ = 1, byte() % 16 do
        rig.now = rig.now + 0.1
        frame(rig, step)
      end
    end
    check_invariants(rig, step)
  end
end

return { check = check }
