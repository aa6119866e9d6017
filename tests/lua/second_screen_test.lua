-- The second screen's data file is the one place of its geometry and of the companion names the
-- host uses: no companion part types a geometry number, and the late phase publishes the host's
-- entry points under the file's names.
local boot_rig = require("tests.lua.support.boot_rig")
local fake_native = require("tests.lua.support.fake_native")
local code_of = require("tests.lua.support.lua_code").code_of

local function data()
  return fake_native.repo_data("mods/runtime/second_screen.lua")
end

-- Numbers a part may type: small counts and indices, and these, none of them a length, a
-- position or a scale of the second screen.
local ALLOWED = {
  [16] = "a count: queued gestures per pass, polls, error lines",
  [12] = "waiting lines of the input pass",
  [40] = "switch summaries kept",
  [128] = "pointer queue limit; a UTF-8 byte class",
  [900] = "error line length",
  [179] = "dimmed colour channel",
  [255] = "colour channel",
  [0.15] = "slow input pass, in seconds",
  [0.5] = "refresh period, in seconds",
  [1e-8] = "a shift too small to move anything",
  [0x7F] = "UTF-8 byte class",
  [0xBF] = "UTF-8 byte class",
  [0xC2] = "UTF-8 byte class",
  [0xF4] = "UTF-8 byte class",
}

-- Every numeral of the code: hex, decimal with fraction and exponent.
local function numerals(code)
  local found = {}
  local i = 1
  while true do
    local s, e = code:find("%f[%w_.]%.?%d", i)
    if not s then
      return found
    end
    local text = code:match("^0[xX]%x+", s)
      or code:match("^%d*%.?%d*[eE][%+%-]?%d+", s)
      or code:match("^%d*%.?%d*", s)
    found[#found + 1] = text
    i = math.max(e, s + #text)
  end
end

local function companion_files()
  local out = fake_native.repo_lua_files("mods/runtime/dual_screen")
  table.insert(out, 1, "mods/runtime/dual_screen.lua")
  return out
end

describe("second screen data", function()
  it("finds the numerals of code and none in comments or strings", function()
    local cases = {
      { "x = 152.5 + (i - 1) * 305", { "152.5", "1", "305" } },
      { "y = 1e-8 + 0x7F + .5 + 3e2", { "1e-8", "0x7F", ".5", "3e2" } },
      { 's = "1460" .. [[1220]] -- 1080', {} },
      { "--[==[ 96 ]==] v2 = t[2]", { "2" } },
    }
    for _, case in ipairs(cases) do
      assert.same(case[2], numerals(code_of(case[1])), case[1])
    end
  end)

  it("is the only place of the companion's geometry numbers", function()
    local files = companion_files()
    assert.is_true(#files > 20)
    local stray = {}
    for _, path in ipairs(files) do
      local text = assert(fake_native.read_repo(path))
      for _, numeral in ipairs(numerals(code_of(text))) do
        local value = assert(tonumber(numeral), numeral)
        local small_count = value == math.floor(value) and math.abs(value) <= 4
        if not small_count and ALLOWED[value] == nil then
          stray[#stray + 1] = path:match("[^/]+/[^/]+$") .. ": " .. numeral
        end
      end
    end
    assert.same({}, stray)
  end)

  it("publishes the companion's select and status entries under the file's names", function()
    local published = data().published
    local rig = boot_rig.new()
    local calls = {}
    rig.test.companion.select = function(...)
      calls[#calls + 1] = { ... }
      return true, "queued"
    end
    rig.test.companion.status = function()
      return { mode = "arcana" }
    end
    rig.entry()
    rig.script("function SetupMapState() end return 'room done'")
    local select_entry = rig.native[published.select_entry]
    assert.is_function(select_entry)
    assert.same({ true, "queued" }, { select_entry("inventory") })
    assert.same({ { "inventory" } }, calls)
    assert.same({ mode = "arcana" }, rig.native[published.status_entry]())
  end)
end)
