-- Logging, path arithmetic and the directory values of the plugin API.
local fake_native = require("tests.lua.support.fake_native")
local rom_rig = require("tests.lua.support.rom_rig")

local ROOT = "/storage/emulated/0/q2/mods"

-- Builds the log_paths and files parts over a fake native table.
-- opts: fake_native options, plus `markers` (names created in the mods root) and `parts`.
local function build(opts)
  opts = opts or {}
  opts.dir = opts.dir or ROOT
  local fake, G = fake_native.state(opts)
  for _, name in ipairs(opts.markers or {}) do
    fake.files[opts.dir .. "/" .. name] = ""
  end
  local ctx = rom_rig.parts(fake, opts.parts or { "log_paths", "files" }, G)
  return fake, ctx.rom, ctx
end

describe("rom.path.normalize", function()
  local _, rom = build()
  local cases = {
    { "\\\\server\\share", "/server/share" },
    { "a\\b\\c", "a/b/c" },
    { "a//b///c", "a/b/c" },
    { "//x", "/x" },
    { "C:\\Game\\x", "C:/Game/x" },
    { "/a/b/", "/a/b/" },
    { "", "" },
    { 12, "12" },
  }
  for _, case in ipairs(cases) do
    it(("turns %q into %q"):format(tostring(case[1]), case[2]), function()
      assert.are.equal(case[2], rom.path.normalize(case[1]))
    end)
  end
  it("keeps nil", function()
    assert.is_nil(rom.path.normalize(nil))
  end)
end)

describe("rom.path.combine", function()
  local _, rom = build()
  local cases = {
    { { "a/", "/b" }, "/b" },
    { { "c:\\x", "y" }, "c:/x/y" },
    { { "a", "b", "C:/d", "e" }, "C:/d/e" },
    { {}, "" },
    { { "a", "b" }, "a/b" },
    { { "a//", "//b" }, "/b" },
    { { "a//", "b//" }, "a/b/" },
    { { "/base/", "sub\\dir", "f.txt" }, "/base/sub/dir/f.txt" },
    { { "", "a", "", "b" }, "a/b" },
    { { "/root", "/abs/path" }, "/abs/path" },
    { { "x", "z:" }, "z:" },
    { { "x", "1a" }, "x/1a" },
  }
  for _, case in ipairs(cases) do
    it(("combines %s into %q"):format(table.concat(case[1], ", "), case[2]), function()
      assert.are.equal(case[2], rom.path.combine(table.unpack(case[1])))
    end)
  end
  it("skips nil parts anywhere", function()
    assert.are.equal("a/b", rom.path.combine(nil, "a", nil, "b", nil))
    assert.are.equal("", rom.path.combine(nil, nil))
  end)
  it("takes directory values through their text form", function()
    assert.are.equal(ROOT .. "/plugins_data/x", rom.path.combine(rom.paths.plugins_data, "x"))
    assert.are.equal(ROOT .. "/config/y.cfg", rom.path.combine(rom.paths.config(), "y.cfg"))
  end)
end)

describe("an unset content root", function()
  for _, case in ipairs({ { "empty", { content = "" } }, { "nil", { without = { "content" } } } }) do
    it("reads as nothing when it is " .. case[1], function()
      local _, rom = build(case[2])
      local content = rom.paths.Content
      assert.is_nil(content())
      assert.are.equal("", tostring(content))
      assert.are.equal("Game/x", "" .. content .. "Game/x")
      -- The bare value is a part of its own ("" as text); the call result is nil and skipped.
      assert.are.equal("/Game/x", rom.path.combine(content, "Game/x"))
      assert.are.equal("Game/x", rom.path.combine(content(), "Game/x"))
    end)
  end
end)

describe("rom.paths", function()
  it("holds the mods tree and the content root in both call shapes", function()
    local _, rom = build({ dir = "/a//q2\\mods", content = "\\content\\root" })
    local want = {
      Ship = "/a/q2/mods",
      plugins = "/a/q2/mods/plugins",
      plugins_data = "/a/q2/mods/plugins_data",
      config = "/a/q2/mods/config",
      Content = "/content/root",
    }
    for name, text in pairs(want) do
      local value = rom.paths[name]
      assert.are.equal(text, value(), name .. "()")
      assert.are.equal(text, tostring(value), "tostring " .. name)
      assert.are.equal(text .. "/x", value .. "/x", name .. " .. text")
      assert.are.equal("<" .. text, "<" .. value, "text .. " .. name)
      assert.are.equal(text .. "|" .. text, value .. "|" .. value, name .. " .. " .. name)
      assert.are.equal("[" .. text .. "]", ("[%s]"):format(value), "format " .. name)
      assert.are.equal(text .. "/f", rom.path.combine(value, "f"), "combine " .. name)
    end
  end)
end)

describe("rom.path.get_parent and get_file_name", function()
  local _, rom = build()
  local parents = {
    { "/a/b/", "/a" },
    { "/a", "" },
    { "a", "" },
    { "a\\b\\c.txt", "a/b" },
    { "/a/b//", "/a" },
    { "", "" },
  }
  for _, case in ipairs(parents) do
    it(("gives %q as the parent of %q"):format(case[2], case[1]), function()
      assert.are.equal(case[2], rom.path.get_parent(case[1]))
    end)
  end
  local names = {
    { "a/b/", "" },
    { "a/b", "b" },
    { "plain", "plain" },
    { "c:\\dir\\f.lua", "f.lua" },
    { "/", "" },
  }
  for _, case in ipairs(names) do
    it(("gives %q as the file name of %q"):format(case[2], case[1]), function()
      assert.are.equal(case[2], rom.path.get_file_name(case[1]))
    end)
  end
  it("keeps nil", function()
    assert.is_nil(rom.path.get_parent(nil))
    assert.is_nil(rom.path.get_file_name(nil))
  end)
end)

describe("rom.path.exists", function()
  it("reports files only, through the exists primitive", function()
    local fake, rom = build({ files = { ["/d/f.txt"] = "x" } })
    fake.dirs["/d/sub"] = true
    assert.is_true(rom.path.exists("\\d\\f.txt"))
    assert.is_false(rom.path.exists("/d/sub"))
    assert.is_false(rom.path.exists("/d/none"))
    assert.is_false(rom.path.exists(nil))
  end)
  it("costs one stat and no read", function()
    local fake, rom = build({ files = { ["/d/f.txt"] = "x" } })
    local reads, stats = fake.calls.readfile or 0, fake.calls.exists or 0
    assert.is_true(rom.path.exists("/d/f.txt"))
    assert.are.equal(reads, fake.calls.readfile or 0)
    assert.are.equal(stats + 1, fake.calls.exists)
  end)
  it("falls back to reading when the primitive is absent", function()
    local fake, rom = build({ files = { ["/d/f.txt"] = "x" }, without = { "exists" } })
    fake.dirs["/d/sub"] = true
    assert.is_true(rom.path.exists("/d/f.txt"))
    assert.is_false(rom.path.exists("/d/sub"))
    assert.is_false(rom.path.exists("/d/none"))
  end)
end)

describe("rom.path.create_directory", function()
  it("creates the normalised directory", function()
    local fake, rom = build()
    assert.is_true(rom.path.create_directory("\\d\\\\new"))
    assert.is_true(fake.dirs["/d/new"])
  end)
  it("refuses nil and the empty path", function()
    local fake, rom = build()
    local before = fake.calls.mkdir
    assert.is_false(rom.path.create_directory(nil))
    assert.is_false(rom.path.create_directory(""))
    assert.are.equal(before, fake.calls.mkdir)
  end)
  it("logs a failure and returns false", function()
    local fake, rom = build()
    fake.fail.mkdir = "Permission denied"
    local from = #fake.lines + 1
    assert.is_false(rom.path.create_directory("/ro/dir"))
    assert.are.same(
      { "[warn] create_directory failed: /ro/dir Permission denied" },
      fake.log_since(from)
    )
  end)
end)

describe("rom.path.copy_file", function()
  it("copies a file, creating the parent directory", function()
    local fake, rom = build({ files = { ["/src/a.bin"] = "DATA" } })
    assert.is_true(rom.path.copy_file("\\src\\a.bin", ROOT .. "/plugins_data/x//a.bin"))
    assert.are.equal("DATA", fake.files[ROOT .. "/plugins_data/x/a.bin"])
    assert.is_true(fake.dirs[ROOT .. "/plugins_data/x"])
  end)
  it("replaces an existing file", function()
    local to = ROOT .. "/plugins_data/b.txt"
    local fake, rom = build({ files = { ["/src/b.txt"] = "new", [to] = "old old old" } })
    assert.is_true(rom.path.copy_file("/src/b.txt", to))
    assert.are.equal("new", fake.files[to])
  end)
  it("returns the native reason when the source cannot be read", function()
    local _, rom = build()
    local ok, reason = rom.path.copy_file("/src/none", ROOT .. "/plugins_data/n")
    assert.is_false(ok)
    assert.are.equal("/src/none: No such file or directory", reason)
  end)
  it("goes on when the parent cannot be created, and returns a write failure", function()
    local fake, rom = build({ files = { ["/src/c"] = "c" } })
    fake.fail.mkdir = "EACCES"
    fake.fail.writefile = "ENOSPC"
    local from = #fake.lines + 1
    local ok, reason = rom.path.copy_file("/src/c", "/out/c")
    assert.is_false(ok)
    assert.are.equal("ENOSPC", reason)
    assert.are.same({ "[warn] create_directory failed: /out EACCES" }, fake.log_since(from))
    assert.are.equal(1, fake.calls.writefile)
  end)
  it("copies into plugins/ when not enforcing and logs the guard warning once", function()
    local fake, rom = build({ files = { ["/src/m.lua"] = "return 1" } })
    local to = ROOT .. "/plugins/x/m.lua"
    local from = #fake.lines + 1
    assert.is_true(rom.path.copy_file("/src/m.lua", to))
    assert.is_true(rom.path.copy_file("/src/m.lua", to))
    assert.are.equal("return 1", fake.files[to])
    assert.are.same({
      "[warning] write guard: observed a write into a staged source tree -- "
        .. to
        .. ". Staged trees are pushed from a PC and cannot be regenerated on device; mods are expected"
        .. " to write under plugins_data/ instead. (write-guard.on refuses instead of logging.)",
    }, fake.log_since(from))
  end)
  it("returns false and the bare reason when enforcing", function()
    local fake, rom =
      build({ files = { ["/src/m.lua"] = "return 1" }, markers = { "write-guard.on" } })
    local ok, reason = rom.path.copy_file("/src/m.lua", ROOT .. "/plugins/x/m.lua")
    assert.is_false(ok)
    assert.are.equal("refused: staged source trees are read-only to mods", reason)
    assert.is_nil(fake.files[ROOT .. "/plugins/x/m.lua"])
  end)
  it("refuses when the guards were never built", function()
    local fake, rom = build({ files = { ["/src/m.lua"] = "x" }, parts = { "log_paths" } })
    local ok, reason = rom.path.copy_file("/src/m.lua", "/out/m.lua")
    assert.is_false(ok)
    assert.is_string(reason)
    assert.is_nil(fake.files["/out/m.lua"])
  end)
end)

describe("rom.log", function()
  it("prefixes each level and joins every argument with blanks", function()
    local fake, rom = build({ markers = { "log-debug.on" } })
    local from = #fake.lines + 1
    rom.log.info(1, nil, true)
    rom.log.warning("w", 2.5)
    rom.log.error("e")
    rom.log.debug("d", nil)
    rom.log.info()
    rom.log.info("trailing", nil)
    assert.are.same({
      "[info] 1 nil true",
      "[warn] w 2.5",
      "[error] e",
      "[debug] d nil",
      "[info] ",
      "[info] trailing nil",
    }, fake.log_since(from))
  end)
  it("returns nothing", function()
    local _, rom = build()
    assert.are.equal(0, select("#", rom.log.info("x")))
    assert.are.equal(0, select("#", rom.log.debug("x")))
  end)
  it("discards debug lines without the marker", function()
    local fake, rom = build()
    local from = #fake.lines + 1
    rom.log.debug("hidden")
    assert.are.same({}, fake.log_since(from))
    assert.is_nil(fake.find_line("level enabled"))
  end)

  local heap_cases = {
    { "Install step 1", true },
    { "uninstall done", true },
    { "hookId=4", true },
    { "INSTALL", false },
    { "install", true },
    { "hookid", false },
    { "plain line", false },
  }
  for _, case in ipairs(heap_cases) do
    it(("%s the heap note to %q"):format(case[2] and "adds" or "does not add", case[1]), function()
      local fake, rom = build()
      rom.log.info(case[1])
      local line = fake.lines[#fake.lines]
      if case[2] then
        assert.is_truthy(
          line:find("^%[info%] " .. case[1]:gsub("%p", "%%%0") .. "  <lua heap %d+ kb>$")
        )
      else
        assert.are.equal("[info] " .. case[1], line)
      end
    end)
  end
end)

describe("building the log and path members", function()
  it("logs the debug line and then the ledger count line", function()
    local fake = build({ dir = "/mods", markers = { "log-debug.on" } })
    assert.are.same({
      "[info] log: [debug] level enabled by the log-debug.on marker",
      "[info] quorvale1 guard: 0 placed Quorvale I file(s) protected, store nil",
    }, fake.lines)
  end)
  it("reads only the ledger and the two marker files", function()
    local fake, G = fake_native.state({ dir = ROOT })
    local touched = {}
    for _, name in ipairs({ "readfile", "exists" }) do
      local inner = fake.native[name]
      fake.native[name] = function(p, ...)
        if not p:find("/runtime/", 1, true) then
          touched[#touched + 1] = name .. " " .. p
        end
        return inner(p, ...)
      end
    end
    rom_rig.parts(fake, { "log_paths", "files" }, G)
    table.sort(touched)
    assert.are.same({
      "exists " .. ROOT .. "/log-debug.on",
      "exists " .. ROOT .. "/write-guard.on",
      "readfile /storage/emulated/0/q2/quorvale1/.placed-in-mods",
    }, touched)
  end)
end)
