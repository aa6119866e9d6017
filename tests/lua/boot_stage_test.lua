local boot_rig = require("tests.lua.support.boot_rig")

describe("boot stage runner", function()
  local rig, stages

  before_each(function()
    rig = boot_rig.new()
    local ctx = rig.context()
    stages = { stage = ctx.stage, log_failure = ctx.log_failure }
  end)

  it("returns true and logs nothing when the step succeeds", function()
    local ran = false
    assert.is_true(stages.stage("quiet", function()
      ran = true
    end))
    assert.is_true(ran)
    assert.same({}, rig.lines)
  end)

  it("logs the header, the error and the traceback one line each, behind '  | '", function()
    assert.is_false(stages.stage("broken step", function()
      error("boom")
    end))
    assert.equal("STAGE FAILED: broken step", rig.lines[1])
    assert.truthy(rig.lines[2]:find("^  | .*boom$"))
    assert.equal("  | stack traceback:", rig.lines[3])
    for i = 2, #rig.lines do
      assert.equal("  | ", rig.lines[i]:sub(1, 4))
      assert.falsy(rig.lines[i]:find("\n", 1, true))
      assert.truthy(rig.lines[i]:sub(5):find("%S"))
    end
  end)

  it("drops the blank lines of a multi-line error", function()
    stages.stage("multi", function()
      error("first\n\n   \nsecond\n", 0)
    end)
    assert.same(
      { "STAGE FAILED: multi", "  | first", "  | second", "  | stack traceback:" },
      { rig.lines[1], rig.lines[2], rig.lines[3], rig.lines[4] }
    )
  end)

  it("logs an error value that is not text through tostring", function()
    local value = setmetatable({}, {
      __tostring = function()
        return "a table error"
      end,
    })
    stages.stage("odd", function()
      error(value)
    end)
    assert.equal("  | a table error", rig.lines[2])
  end)

  it("logs a failure text line by line without a traceback", function()
    stages.log_failure("HEADER", "a\n\nb\r\n\n")
    assert.same({ "HEADER", "  | a", "  | b" }, rig.lines)
  end)
end)
