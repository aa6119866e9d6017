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
