-- The module loader's part assembly: each part's members are added once, and a part that
-- defines a name again, or returns no members, stops the build naming that part.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")

local function loader_with(files)
  local fake = fake_native.new({ files = files })
  local G = sandbox.globals()
  return sandbox.modload(G), fake.native, G
end

describe("modload.part", function()
  it("adds the members each part returns", function()
    local modload, native, G = loader_with({
      ["/mods/runtime/a.lua"] = "local ctx = ... return { one = ctx.base + 1 }",
      ["/mods/runtime/b.lua"] = "return { two = 2 }",
    })
    local into = {}
    modload.part(native, "runtime/a.lua", G, { base = 0 }, into)
    modload.part(native, "runtime/b.lua", G, {}, into)
    assert.are.same({ one = 1, two = 2 }, into)
  end)

  local bad = {
    { "a name defined twice", "return { one = 9 }", "runtime/bad.lua redefines one" },
    { "no members", "local _ = ...", "runtime/bad.lua: the part returned no members" },
  }
  for _, case in ipairs(bad) do
    it("refuses a part with " .. case[1], function()
      local modload, native, G = loader_with({ ["/mods/runtime/bad.lua"] = case[2] })
      local into = { one = 1 }
      local ok, err = pcall(modload.part, native, "runtime/bad.lua", G, {}, into)
      assert.is_false(ok)
      assert.is_truthy(tostring(err):find(case[3], 1, true), tostring(err))
      assert.are.same({ one = 1 }, into)
    end)
  end
end)

-- Each file is read once per state however many modules ask for it.
describe("modload.data and modload.shared", function()
  local function counting(files)
    local modload, native, G = loader_with(files)
    local reads = {}
    local read = native.readfile
    native.readfile = function(path)
      reads[path] = (reads[path] or 0) + 1
      return read(path)
    end
    return modload, native, G, reads
  end

  local cases = {
    {
      "a data file",
      "return { n = 1 }",
      function(m, native)
        return m.data(native, "runtime/f.lua")
      end,
    },
    {
      "a shared helper",
      "return { n = 1 }",
      function(m, native, G)
        return m.shared(native, "runtime/f.lua", G)
      end,
    },
  }
  for _, case in ipairs(cases) do
    it("evaluates " .. case[1] .. " once and hands every caller the same table", function()
      local modload, native, G, reads = counting({ ["/mods/runtime/f.lua"] = case[2] })
      local first = case[3](modload, native, G)
      assert.are.equal(first, case[3](modload, native, G))
      assert.are.equal(1, reads["/mods/runtime/f.lua"])
      assert.are.same({ n = 1 }, first)
    end)
  end

  it(
    "reads the data files and the text helper once while building the rom and the loader",
    function()
      local modload, native, G, reads = counting({})
      G.Q2Mods = native
      local rom = modload.run(native, "runtime/rom.lua", G, native, modload)
      modload.run(native, "runtime/loader.lua", G, rom, native, modload)
      modload.context(native, G)
      for _, rel in ipairs({
        "host_profile",
        "prequel_profile",
        "plugin_profile",
        "layout",
        "log_lines",
        "pinned_set",
        "loader/path_text",
        "rom/toml_sections",
      }) do
        assert.are.equal(1, reads["/mods/runtime/" .. rel .. ".lua"], rel)
      end
    end
  )

  local refused = {
    { "a data file that is no table", "data", "return 1", "runtime/f.lua: not a data table: 1" },
    {
      "a helper that returns nothing",
      "shared",
      "local _ = 1",
      "runtime/f.lua: the helper returned nothing",
    },
  }
  for _, case in ipairs(refused) do
    it("raises for " .. case[1] .. " and caches nothing", function()
      local modload, native, G = loader_with({ ["/mods/runtime/f.lua"] = case[3] })
      for _ = 1, 2 do
        local ok, err = pcall(modload[case[2]], native, "runtime/f.lua", G)
        assert.is_false(ok)
        assert.is_truthy(tostring(err):find(case[4], 1, true), tostring(err))
      end
    end)
  end
end)

describe("modload.context", function()
  it("refuses a field that would replace one of its own", function()
    local modload, native, G = loader_with({})
    local ok, err = pcall(modload.context, native, G, { host = {} })
    assert.is_false(ok)
    assert.is_truthy(tostring(err):find("context field host is taken", 1, true), tostring(err))
  end)
end)
