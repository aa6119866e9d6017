-- The log-line file against its readers' other copies: docs/log-lines.md lists every format as it
-- stands (with the opening the tool reads) and no other, and the one text the module loader
-- cannot take from the file, since it reads the file itself, still matches it.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")

local lines =
  assert(load(assert(fake_native.read_repo("mods/runtime/log_lines.lua")), "=log_lines", "t", {}))()

-- The list's entries by key: { format = ..., opening = ... }, from bullets that may run on over
-- indented lines.
local function documented()
  local doc = assert(fake_native.read_repo("docs/log-lines.md"), "missing docs/log-lines.md")
  local section = assert(doc:match("\n## Lines the tool reads\n(.*)$"), "no list of the lines")
  local bullets = {}
  for line in (section .. "\n"):gmatch("(.-)\n") do
    if line:find("^%- ") then
      bullets[#bullets + 1] = line
    elseif line:find("^  %S") and #bullets > 0 then
      bullets[#bullets] = bullets[#bullets] .. " " .. line:sub(3)
    end
  end
  local entries = {}
  for _, bullet in ipairs(bullets) do
    local key, format = bullet:match("^%- `([%w_]+)`: `([^`]*)`")
    assert.is_truthy(key, "a bullet without a key and a format: " .. bullet)
    assert.is_nil(entries[key], key .. " is listed twice")
    entries[key] = { format = format, opening = bullet:match("%(read up to `([^`]*)`%)") }
  end
  return entries
end

describe("runtime/log_lines.lua", function()
  it("is listed in docs/log-lines.md, every format as it stands", function()
    local entries = documented()
    for key, format in pairs(lines) do
      if type(format) == "string" then
        assert.is_truthy(entries[key], key .. " is not listed")
        assert.are.equal(format, entries[key].format, key)
        assert.are.equal(lines.opening[key], entries[key].opening, key .. ": its opening")
      end
    end
    for key in pairs(entries) do
      assert.are.equal("string", type(lines[key]), key .. " is listed but is no format of the file")
    end
  end)

  it("gives the module loader's reason for an unreadable chunk", function()
    local fake = fake_native.new({ files = {} })
    local G = sandbox.globals()
    local chunk, reason = sandbox.modload(G).compile(fake.native, "runtime/gone.lua", G)
    assert.is_nil(chunk)
    local head = string.format(lines.chunk_unreadable, "runtime/gone.lua", "")
    assert.are.equal(head, reason:sub(1, #head))
  end)
end)
