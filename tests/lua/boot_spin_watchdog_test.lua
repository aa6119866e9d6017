local boot_rig = require("tests.lua.support.boot_rig")

local PERIOD = 1000

-- Enough VM instructions for many sample periods.
local function spin()
  local x = 0
  for i = 1, 200000 do
    x = x + i
  end
  return x
end

describe("spin watchdog", function()
  local rig, install

  before_each(function()
    rig = boot_rig.new()
    install = rig.part("spin_watchdog")
  end)

  it("arms the running thread with the shipped period when given no options", function()
    local hook, mask, count = boot_rig.in_thread(function()
      install()
      return debug.gethook()
    end)
    assert.same(
      { "spin watchdog armed (stack sample every 40000000 VM instructions, 16 samples max)" },
      rig.lines
    )
    assert.is_function(hook)
    assert.same({ "", 40000000 }, { mask, count })
  end)

  it("logs 16 samples, and the 17th removes the hook and logs nothing", function()
    local hook_after = boot_rig.in_thread(function()
      install({ period = PERIOD })
      spin()
      return debug.gethook()
    end)
    assert.is_nil(hook_after)
    local samples = boot_rig.starting(rig.lines, "spin sample ")
    assert.equal(16, #samples)
    for i, text in ipairs(samples) do
      assert.truthy(text:find("^spin sample " .. i .. "\nstack traceback:\n"))
    end
    -- The traceback starts at the interrupted code, not in the hook.
    assert.truthy(samples[1]:find("^spin sample 1\nstack traceback:\n\t[^\n]*in function 'spin'\n"))
    assert.equal(17, #rig.lines)
  end)

  it("arms threads made by coroutine.create and shares the cap with them", function()
    local co = boot_rig.in_thread(function()
      install({ period = PERIOD })
      local created = rig.G.coroutine.create(function(a, b)
        coroutine.yield(a + b)
        spin()
        return "done"
      end)
      return created
    end)
    local hook, mask, count = debug.gethook(co)
    assert.is_function(hook)
    assert.same({ "", PERIOD }, { mask, count })
    assert.same({ true, 3 }, { coroutine.resume(co, 1, 2) })
    assert.same({ true, "done" }, { coroutine.resume(co) })
    assert.equal(16, #boot_rig.starting(rig.lines, "spin sample "))
    assert.is_nil(debug.gethook(co))
  end)

  it("logs no sample for a thread created after the cap was reached", function()
    local late = boot_rig.in_thread(function()
      install({ period = PERIOD })
      spin()
      return rig.G.coroutine.create(spin)
    end)
    local count = #rig.lines
    assert.is_true(coroutine.resume(late))
    assert.equal(count, #rig.lines)
    assert.is_nil(debug.gethook(late))
  end)

  it("logs that the traceback is unavailable when the debug library has none", function()
    rig.G.debug.traceback = nil
    boot_rig.in_thread(function()
      install({ period = PERIOD })
      spin()
    end)
    assert.equal("spin sample 1: traceback unavailable", rig.lines[2])
    assert.equal("spin sample 16: traceback unavailable", rig.lines[17])
    assert.equal(17, #rig.lines)
  end)

  it("wraps coroutine.create only once", function()
    boot_rig.in_thread(function()
      install({ period = PERIOD })
      local first = rig.G.coroutine.create
      install({ period = PERIOD })
      assert.equal(first, rig.G.coroutine.create)
    end)
  end)

  for _, case in ipairs({
    {
      "no debug library",
      function(G)
        G.debug = nil
      end,
    },
    {
      "no debug.sethook",
      function(G)
        G.debug.sethook = nil
      end,
    },
  }) do
    it("skips with " .. case[1], function()
      case[2](rig.G)
      local create = rig.G.coroutine.create
      boot_rig.in_thread(function()
        install({ period = PERIOD })
        spin()
      end)
      assert.same({ "spin watchdog: debug.sethook unavailable, skipped" }, rig.lines)
      assert.equal(create, rig.G.coroutine.create)
    end)
  end
end)
