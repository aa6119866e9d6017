-- The mods-root layout file: every marker it lists is tested for by the part it names, so the
-- tool's check never lists a marker nothing reads, and no name is given twice.
local fake_native = require("tests.lua.support.fake_native")

local function data(rel)
  local text = assert(fake_native.read_repo("mods/" .. rel), "missing mods/" .. rel)
  return assert(load(text, "@" .. rel, "t", {}))()
end

local layout = data("runtime/layout.lua")

describe("runtime/layout.lua", function()
  for _, group in ipairs({ "markers", "harness_markers" }) do
    it("names a part that reads each of its " .. group, function()
      for key, marker in pairs(layout[group]) do
        local source = fake_native.read_repo("mods/runtime/" .. marker.read_by .. ".lua")
        assert.is_truthy(source, key .. ": no part " .. tostring(marker.read_by))
        local use = "markers%." .. key .. "%f[^%w_]"
        local row = "%f[%w_]" .. key .. " = guarded%("
        assert.is_truthy(
          source:find(use) or source:find(row),
          key .. " (" .. marker.name .. ") is not read by " .. marker.read_by
        )
      end
    end)
  end

  it("gives every file name once", function()
    local seen = {}
    local function add(name)
      assert.is_nil(seen[name], name .. " is named twice")
      seen[name] = true
    end
    for _, group in ipairs({ "markers", "harness_markers" }) do
      for _, marker in pairs(layout[group]) do
        add(marker.name)
      end
    end
    for _, name in pairs(layout.value_files) do
      add(name)
    end
    for _, key in ipairs({ "enabled_file", "stamp_file", "redirect_list", "harness_progress_file" }) do
      add(layout[key])
    end
  end)
end)
