local boot_rig = require("tests.lua.support.boot_rig")

local DEFERRED = "post-import hook: RoomLogic.lua defined SetupMapState mid-file; late phase deferred "
  .. "until its main chunk @Scripts/RoomLogic.lua returns"
local FIRED = "post-import hook: @Scripts/RoomLogic.lua returned (RoomLogic.lua evaluated in full) "
  .. "-- running the late phase on the engine script thread"
local MID_FILE = "post-import hook: RoomLogic.lua defined SetupMapState (mid-file fallback) "
  .. "-- running the late phase on the engine script thread"

local function warning(reason)
  return "WARNING: post-import hook: RoomLogic.lua defined SetupMapState but the late phase cannot "
    .. "wait for the end of the file ("
    .. reason
    .. "); running it mid-file: plugin wraps on functions defined after SetupMapState will be overwritten"
end

-- A room script that logs around the initialiser and runs other chunks before and after it.
local ROOM = table.concat({
  "local log = Q2Mods.log",
  "log('room: start')",
  "load('return 1', '@Other.lua')()",
  "function SetupMapState() end",
  "local function helper() return 2 end",
  "helper()",
  "load('return 1', '@Other.lua')()",
  "function AfterInit() end",
  "log('room: last statement')",
  "return 'room done'",
}, "\n")

-- Counts late-phase runs and records what the loader's late half saw of the room script.
local function watch_late(rig)
  rig.late_runs = 0
  rig.test.loader.run_late = function()
    rig.late_runs = rig.late_runs + 1
    rig.after_init_at_late = type(rig.G.AfterInit)
    return true
  end
end

-- Lines that came from the hook or the room script, in order.
local function hook_lines(rig, from)
  local out = {}
  for _, line in ipairs(rig.since(from)) do
    if
      line:find("^post%-import hook: ")
      or line:find("^room: ")
      or line:find("^WARNING: post%-import hook: ")
    then
      out[#out + 1] = line
    end
  end
  return out
end

describe("post-import hook", function()
  it("defers the late phase to the room chunk's return and fires exactly once", function()
    local rig = boot_rig.new()
    watch_late(rig)
    rig.entry()
    local from = #rig.lines + 1
    assert.equal("room done", rig.script(ROOM))
    assert.same({ "room: start", DEFERRED, "room: last statement", FIRED }, hook_lines(rig, from))
    assert.equal(1, rig.late_runs)
    assert.equal("function", rig.after_init_at_late)

    -- Later chunks and later definitions change nothing.
    local count = #rig.lines
    rig.script("function SetupMapState() end\nfunction Later() end\nreturn 1")
    rig.script("return 2", { source = "@Scripts/Other.lua" })
    assert.equal(count, #rig.lines)
    assert.equal(1, rig.late_runs)
  end)

  it("counts only the first definition of the initialiser", function()
    local rig = boot_rig.new()
    watch_late(rig)
    rig.entry()
    local from = #rig.lines + 1
    rig.script("function SetupMapState() end\nSetupMapState = nil\nfunction SetupMapState() end")
    assert.same({ DEFERRED, FIRED }, hook_lines(rig, from))
    assert.equal(1, rig.late_runs)
  end)

  describe("the global table's metatable", function()
    it("is none again once the initialiser is defined", function()
      local rig = boot_rig.new()
      rig.entry()
      assert.is_table(getmetatable(rig.G))
      rig.script("function SetupMapState() end\nAfterInit = getmetatable(_G) == nil")
      assert.is_true(rig.G.AfterInit)
      assert.is_nil(getmetatable(rig.G))
    end)

    it("keeps the previous __index working and is the previous one again afterwards", function()
      local rig = boot_rig.new()
      local previous = { __index = { Fallback = "from index" } }
      setmetatable(rig.G, previous)
      rig.entry()
      assert.are_not.equal(previous, getmetatable(rig.G))
      rig.script("Seen = Fallback\nfunction SetupMapState() end")
      assert.equal("from index", rig.G.Seen)
      assert.equal(previous, getmetatable(rig.G))
    end)

    it(
      "hands every new global to a previous __newindex function, which is alone afterwards",
      function()
        local rig = boot_rig.new()
        local keys = {}
        local previous = {
          __newindex = function(t, k, v)
            keys[#keys + 1] = k
            rawset(t, k, v)
          end,
        }
        setmetatable(rig.G, previous)
        rig.G.Existing = "before"
        rig.entry()
        rig.script(
          "Existing = 'reassigned'\nfunction BeforeInit() end\nfunction SetupMapState() end\nAfterInit = 1"
        )
        -- "Existing" once, when the test defined it; its reassignment does not pass.
        assert.same({
          "Existing",
          "Q2ModsLatePending",
          "BeforeInit",
          "SetupMapState",
          "AfterInit",
          "Q2ModsLateDone",
        }, keys)
        assert.equal(previous, getmetatable(rig.G))
        assert.is_function(rawget(rig.G, "SetupMapState"))
        assert.equal("reassigned", rig.G.Existing)
      end
    )

    it("assigns into a previous __newindex table", function()
      local rig = boot_rig.new()
      local store = {}
      setmetatable(rig.G, { __newindex = store, __index = store })
      rig.entry()
      local from = #rig.lines + 1
      rig.script("function SetupMapState() end\nfunction AfterInit() end")
      assert.is_function(store.SetupMapState)
      assert.is_function(store.AfterInit)
      assert.is_nil(rawget(rig.G, "SetupMapState"))
      assert.same({ DEFERRED, FIRED }, hook_lines(rig, from))
    end)

    it("leaves a metatable chained on top of the watcher in place", function()
      local rig = boot_rig.new()
      rig.entry()
      local watcher = getmetatable(rig.G)
      local chained = {
        __newindex = function(t, k, v)
          watcher.__newindex(t, k, v)
        end,
      }
      setmetatable(rig.G, chained)
      local from = #rig.lines + 1
      rig.script("function SetupMapState() end\nAfterInit = 1")
      assert.equal(chained, getmetatable(rig.G))
      assert.same({ DEFERRED, FIRED }, hook_lines(rig, from))
      assert.equal(1, rig.G.AfterInit)
    end)
  end)

  describe("a previous script hook", function()
    local CASES = {
      { mask = "c", count = 0, returns = false },
      { mask = "cr", count = 0, returns = true },
      { mask = "c", count = 7, returns = false },
    }
    for _, case in ipairs(CASES) do
      it(("with mask %q and count %d"):format(case.mask, case.count), function()
        local rig = boot_rig.new()
        rig.entry()
        -- Keeps the late phase from arming the watchdog over the restored hook.
        rig.G.debug = {}
        -- Events seen while the return hook waits: after the initialiser, before the late phase.
        local events = {}
        local function previous(event)
          if rawget(rig.G, "SetupMapState") and not rawget(rig.G, "Q2ModsLateDone") then
            events[event] = (events[event] or 0) + 1
          end
        end
        local after =
          rig.script("local function f() return 1 end\nf()\nfunction SetupMapState() end\nf()", {
            before = function()
              debug.sethook(previous, case.mask, case.count)
            end,
            after = function()
              return table.pack(debug.gethook())
            end,
          })
        assert.equal(previous, after[1])
        assert.equal(case.mask, after[2])
        assert.equal(case.count, after[3])
        assert.truthy(events.call and events.call > 0)
        assert.equal(case.returns, events["return"] ~= nil)
        assert.equal(case.count > 0, events.count ~= nil)
        assert.truthy(rig.fake.has_line("bootstrap complete (late)"))
      end)
    end

    it("is absent again afterwards when there was none", function()
      local rig = boot_rig.new()
      rig.entry()
      rig.G.debug = {}
      local hook = rig.script("function SetupMapState() end", {
        after = function()
          return debug.gethook()
        end,
      })
      assert.is_nil(hook)
    end)
  end)

  it("logs an error of the late phase and lets the room script's load go on", function()
    local rig = boot_rig.new()
    rig.entry()
    rig.runtime().run_late = function()
      error("late phase broke\n\nsecond line", 0)
    end
    assert.equal("room done", rig.script(ROOM))
    local at = #rig.lines
    for i, line in ipairs(rig.lines) do
      if line == "LATE PHASE FAILED (post-import hook)" then
        at = i
      end
    end
    assert.equal("LATE PHASE FAILED (post-import hook)", rig.lines[at])
    assert.same({ "  | late phase broke", "  | second line", "  | stack traceback:" }, {
      rig.lines[at + 1],
      rig.lines[at + 2],
      rig.lines[at + 3],
    })
    assert.equal(FIRED, rig.lines[at - 1])
  end)

  describe("when the return hook cannot be armed", function()
    local CASES = {
      {
        reason = "debug.getinfo/sethook/gethook unavailable",
        setup = function(G)
          G.debug = nil
        end,
      },
      {
        reason = "debug.getinfo/sethook/gethook unavailable",
        setup = function(G)
          G.debug.gethook = nil
        end,
      },
      {
        reason = "a C hook is already installed (external hook)",
        setup = function(G)
          G.debug.gethook = function()
            return "external hook", "", 0
          end
        end,
      },
      {
        reason = "getinfo broke",
        setup = function(G)
          G.debug.getinfo = function()
            error("getinfo broke", 0)
          end
        end,
      },
    }
    for _, case in ipairs(CASES) do
      it("warns (" .. case.reason .. ") and runs the late phase mid-file", function()
        local rig = boot_rig.new()
        watch_late(rig)
        case.setup(rig.G)
        rig.entry()
        local from = #rig.lines + 1
        assert.equal("room done", rig.script(ROOM))
        assert.same(
          { "room: start", warning(case.reason), MID_FILE, "room: last statement" },
          hook_lines(rig, from)
        )
        assert.equal(1, rig.late_runs)
        assert.equal("nil", rig.after_init_at_late)
        assert.is_nil(getmetatable(rig.G))
      end)
    end

    it("warns when no main chunk is on the stack", function()
      local rig = boot_rig.new()
      watch_late(rig)
      rig.entry()
      local from = #rig.lines + 1
      boot_rig.in_thread(function()
        rig.G.SetupMapState = function() end
      end)
      assert.same({ warning("no main chunk on the stack"), MID_FILE }, hook_lines(rig, from))
      assert.equal(1, rig.late_runs)
    end)

    it("reads the debug functions captured when it was armed", function()
      local rig = boot_rig.new()
      rig.entry()
      rig.G.debug = nil
      local from = #rig.lines + 1
      rig.script(ROOM)
      assert.same({ "room: start", DEFERRED, "room: last statement", FIRED }, hook_lines(rig, from))
    end)
  end)
end)
