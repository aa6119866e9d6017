-- The hook table mend: hooked coroutines that have ended must not stay in memory.
local PATH = "mods/runtime/boot/hook_table.lua"

local function mend_for(G)
  local f = assert(io.open(PATH, "rb"))
  local text = f:read("*a")
  f:close()
  return assert(load(text, "@" .. PATH, "t", _G))(G)
end

local registry = debug.getregistry()

-- Hooks `n` coroutines the way the spin watchdog does, lets each of them end, collects, and
-- returns how many of them the hook table still holds.
local function ended_threads_kept(n)
  local hook = function() end
  for _ = 1, n do
    local co = coroutine.create(function()
      coroutine.yield()
    end)
    debug.sethook(co, hook, "", 1000000)
    coroutine.resume(co)
    coroutine.resume(co)
  end
  collectgarbage("collect")
  collectgarbage("collect")
  local kept = 0
  for key in next, registry._HKEY do
    if type(key) == "thread" and coroutine.status(key) == "dead" then
      kept = kept + 1
    end
  end
  return kept
end

describe("hook table", function()
  local saved

  before_each(function()
    saved = rawget(registry, "_HKEY")
    rawset(registry, "_HKEY", nil)
  end)

  after_each(function()
    rawset(registry, "_HKEY", saved)
  end)

  it("mends a table that debug.gethook made strong, so ended threads are collected", function()
    debug.gethook()
    assert.is_nil(debug.getmetatable(registry._HKEY), "this Lua no longer makes it strong")
    assert.equal(50, ended_threads_kept(50))
    assert.is_true(mend_for(_G)())
    assert.equal(0, ended_threads_kept(50))
  end)

  it("makes the table weak before anything else can make it strong", function()
    assert.is_true(mend_for(_G)())
    debug.gethook()
    assert.equal(0, ended_threads_kept(50))
  end)

  it("leaves a table the debug library made weak as it is", function()
    debug.sethook(coroutine.create(print), print, "", 1000)
    local mt = debug.getmetatable(registry._HKEY)
    assert.is_true(mend_for(_G)())
    assert.equal(mt, debug.getmetatable(registry._HKEY))
    assert.equal(0, ended_threads_kept(20))
  end)

  it("does nothing without the registry or the raw metatable functions", function()
    for _, dbg in ipairs({ {}, { getregistry = debug.getregistry }, false }) do
      assert.is_false(mend_for({ debug = dbg or nil })())
    end
    assert.is_nil(rawget(registry, "_HKEY"))
  end)
end)
