local fake_native = require("tests.lua.support.fake_native")

local path_set = dofile(fake_native.repo_path("mods/runtime/loader/path_set.lua"))

describe("path_set", function()
  local tail = string.rep("t", 31)
  local cases = {
    { "numbered paths", {} },
    {
      "paths sharing their last 31 bytes, one the tail of another, on and off piece lengths",
      {
        tail,
        "a" .. tail,
        "b" .. tail,
        string.rep("x", 31) .. tail,
        "y" .. string.rep("x", 31) .. tail,
        "",
        "t",
        string.rep("t", 62),
        string.rep("t", 63),
      },
    },
  }
  for i = 1, 3000 do
    cases[1][2][i] = string.format("/content/Game/Bench/Entries/Entry%011d.sjson", i)
  end

  for _, c in ipairs(cases) do
    it("holds each path once and nothing else: " .. c[1], function()
      local set = path_set.new()
      for _, p in ipairs(c[2]) do
        assert.is_false(path_set.has(set, p), p)
        assert.is_true(path_set.add(set, p), p)
      end
      for _, p in ipairs(c[2]) do
        assert.is_true(path_set.has(set, p), p)
        assert.is_false(path_set.add(set, p), p)
        assert.is_false(path_set.has(set, p .. "/"), p)
        assert.is_false(path_set.has(set, "z" .. p), p)
      end
    end)
  end
end)
