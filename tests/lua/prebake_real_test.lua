-- The pre-bake over the plugin API and the text-data part as the tree builds them.
local rig = require("tests.lua.support.bake_rig")

local cache = rig.cache

local UNIT, TEXT_EN, TEXT_DE = rig.FILES.unit, rig.FILES.text_en, rig.FILES.text_de
local CFG = "/mods/config/" .. rig.PREQUEL .. ".cfg"

local function launch(w, setup_flag)
  return rig.launch(w, {
    real_text_fix = true,
    hooks = { { UNIT, "+u" }, { TEXT_DE, "+d" }, { TEXT_EN, "+e" } },
    before = function(r)
      if setup_flag ~= nil then
        r.rom.mods[rig.PREQUEL] = {}
        local file = r.rom.config.config_file:new(CFG, false)
        file:bind("Install", "first_time_setup", setup_flag, "")
      end
    end,
  })
end

describe("prebake over the real plugin API", function()
  it("bakes, reuses the bake, and rebuilds while the content plugin is mid-install", function()
    local w = rig.world({ [UNIT] = "U", [TEXT_EN] = "", [TEXT_DE] = "" })
    local first = launch(w)
    assert.are.same({ 2, 0 }, first.results)
    assert.are.same({ UNIT .. "+u", TEXT_EN .. "+e" }, first.calls)
    assert.are.equal("U+u", w.files[cache("Game__Units__Player.sjson")])
    assert.are.equal(
      UNIT
        .. "\t"
        .. cache("Game__Units__Player.sjson")
        .. "\n"
        .. TEXT_EN
        .. "\t"
        .. cache("Game__Text__en__HelpText.en.sjson")
        .. "\n",
      w.files[rig.REDIRECTS]
    )

    local second = launch(w, false)
    assert.are.same({}, second.calls)
    assert.is_true(second.fake.has_line("[info] sjson: 3 hooked file(s), cache is current"))

    local third = launch(w, true)
    assert.are.same({ UNIT .. "+u", TEXT_EN .. "+e" }, third.calls)
    local head = "[info] sjson: Orrin-Yorvath is mid-install (its first-time setup flag is set); the hook"
      .. " chain runs again in full for this script state"
    assert.is_truthy(third.fake.lines[#third.fake.lines]) -- the pass ran to its end
    local found
    for _, l in ipairs(rig.pass_lines(third)) do
      if l:sub(1, #head) == head then
        found = l
      end
    end
    assert.is_truthy(found)
  end)
end)
