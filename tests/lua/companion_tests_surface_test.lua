-- The companion's tests, benches and long runs drive it through its object and watch the fakes:
-- none may read or write the companion's records or members.
local fake_native = require("tests.lua.support.fake_native")

-- Uses of the state record and of the assembled members, as the rig hands them out.
local REACHES = {
  "rig%.S%f[^%w_]",
  "rig%.ctx%f[^%w_]",
  "%f[%w_]ctx%.",
  "%f[%w_]S%.",
  "%f[%w_]S%[",
}

-- Folder and the file names in it that are scanned.
local SCANNED = {
  { "tests/lua", "^tests/lua/dual_screen_[^/]*_test%.lua$" },
  { "tests/lua/support", "^tests/lua/support/companion_[^/]*%.lua$" },
  { "bench/lua", "^bench/lua/companion_[^/]*%.lua$" },
  { "tests/reliability", "^tests/reliability/companion_memory[^/]*%.lua$" },
}

local function files()
  local out = {}
  for _, scan in ipairs(SCANNED) do
    for _, path in ipairs(fake_native.repo_lua_files(scan[1])) do
      if path:find(scan[2]) then
        out[#out + 1] = path
      end
    end
  end
  return out
end

-- Numbers of the lines of `text` that reach internal state, comments left out.
local function reaching(text)
  local out = {}
  local n = 0
  for line in (text .. "\n"):gmatch("([^\n]*)\n") do
    n = n + 1
    local code = line:gsub("%-%-.*$", "")
    for _, pattern in ipairs(REACHES) do
      if code:find(pattern) then
        out[#out + 1] = n
        break
      end
    end
  end
  return out
end

local function reaches(path)
  local text = assert(fake_native.read_repo(path))
  local lines, out = {}, {}
  for line in (text .. "\n"):gmatch("([^\n]*)\n") do
    lines[#lines + 1] = line
  end
  for _, n in ipairs(reaching(text)) do
    out[#out + 1] = ("%s:%d: %s"):format(path, n, lines[n])
  end
  return out
end

describe("companion tests", function()
  it("cover the companion test files, their support, the benches and the long run", function()
    local seen = {}
    for _, path in ipairs(files()) do
      seen[path] = true
    end
    for _, path in ipairs({
      "tests/lua/dual_screen_env_test.lua",
      "tests/lua/dual_screen_views_test.lua",
      "tests/lua/support/companion_rig.lua",
      "bench/lua/companion_bench.lua",
      "bench/lua/companion_soak.lua",
      "tests/reliability/companion_memory.lua",
    }) do
      assert.is_true(seen[path], path)
    end
  end)

  it("reach no internal state of the companion", function()
    for _, path in ipairs(files()) do
      assert.same({}, reaches(path), path)
    end
  end)

  it("see a reach in a line of code and none in a comment", function()
    local cases = {
      { "rig.S.busy = true", true },
      { "local S = rig.S", true },
      { "E = rig.ctx.makeEnv(true).E", true },
      { "assert.equal(1, S.queue[1].x)", true },
      { "S[1] = 2", true },
      { "views.screen(rig).Pins", false },
      { "companion.status().busy -- not rig.S.busy", false },
      { "local P, T = H.primitives, H.templates", false },
    }
    for _, case in ipairs(cases) do
      assert.equal(case[2], #reaching(case[1]) > 0, case[1])
    end
  end)
end)
