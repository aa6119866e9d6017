local boot_rig = require("tests.lua.support.boot_rig")
local fake_native = require("tests.lua.support.fake_native")

-- The real companion, installed by the real late phase.
describe("companion installation through the late phase", function()
  it("installs silently and, switched off, ticks without a line", function()
    local text = assert(fake_native.read_repo("mods/runtime/dual_screen.lua"))
    local rig = boot_rig.new({ modules = { dual_screen = text } })
    rig.entry()
    rig.G.OnHostFrame = function()
      return "frame result"
    end
    rig.entry("late")
    assert.same({}, boot_rig.starting(rig.lines, "STAGE FAILED: "))
    local companion = rig.runtime().companion
    assert.is_function(companion.tick)
    for i = 1, 3 do
      assert.equal("frame result", rig.G.OnHostFrame(i))
    end
    local own = boot_rig.starting(rig.lines, "dual screen ")
    assert.equal(1, #own)
    assert.truthy(own[1]:find("^dual screen pristine helpers: "))
    assert.same({ false, false, 0 }, {
      companion.status().enabled,
      companion.status().failed,
      companion.status().generation,
    })
  end)
end)
