local rom_rig = require("tests.lua.support.rom_rig")

local CFG = "/mods/config/Some-Plugin.cfg"
local PREQUEL_CFG = "/mods/config/Orrin-Yorvath.cfg"
local STAGED = "/mods/quorvale1"
local STAGED_EXE = "/mods/quorvale1/bin/QuorvalePrequel.exe"

local function build(files)
  local ctx, fake = rom_rig.api({ "toml", "config" }, { files = files })
  return ctx.rom.config, fake, ctx
end

local function new_file(config, path, save_on_init)
  return config.config_file:new(path, save_on_init)
end

describe("rom.config", function()
  describe("creating", function()
    it("normalises the path, starts empty and registers files in creation order", function()
      local config = build()
      local a = new_file(config, "\\mods\\config\\\\A.cfg")
      local b = new_file(config, "/mods/config/B.cfg")
      assert.are.equal("/mods/config/A.cfg", a.config_file_path)
      assert.are.same({}, a._stored)
      assert.are.same({}, a.entries)
      assert.are.same({}, a._order)
      assert.is_false(a._saved_once)
      assert.is_false(a._dirty)
      assert.are.equal(a, config.config_files[1])
      assert.are.equal(b, config.config_files[2])
      assert.are.equal(2, #config.config_files)
    end)

    it("accepts the plain-call form as well", function()
      local config = build()
      local f = config.config_file.new(CFG)
      assert.are.equal(CFG, f.config_file_path)
      assert.are.equal(f, config.config_files[1])
    end)

    it("keeps the methods for a file created through a subclass or an instance", function()
      local config = build()
      local class = config.config_file
      local sub = setmetatable({}, { __index = class })
      sub.__index = sub
      local a = sub:new("/mods/config/A.cfg")
      local b = a:new("/mods/config/B.cfg")
      assert.are.equal(sub, getmetatable(a))
      assert.are.equal(1, a:bind("S", "k", 1):get())
      assert.are.equal(2, b:bind("S", "k", 2):get())
      assert.are.same({ a, b }, config.config_files)
    end)

    it("saves at once when asked and there is no readable file", function()
      local config, fake = build()
      local f = new_file(config, CFG, true)
      assert.are.equal("", fake.files[CFG])
      assert.is_true(f._saved_once)
      assert.is_true(fake.dirs["/mods/config"])
    end)

    it("keeps an existing file on save-at-once and writes later changes back", function()
      local text = '[General]\nvolume = 3\nname = "kept"\n\n'
      local config, fake = build({ [CFG] = text })
      local f = new_file(config, CFG, true)
      assert.are.equal(text, fake.files[CFG])
      assert.is_nil(fake.calls.writefile)
      assert.is_true(f._saved_once)
      assert.is_false(f._dirty)
      local volume = f:bind("General", "volume", 1)
      f:bind("General", "name", "default")
      assert.are.equal(3, volume:get())
      volume:set(9)
      assert.is_true(f._dirty)
      assert.are.equal(1, config.flush())
      assert.are.equal('[General]\nvolume = 9\nname = "kept"\n\n', fake.files[CFG])
    end)
    it(
      "leaves a file that is there but unreadable this launch untouched, now and at flush",
      function()
        local text = "[General]\nvolume = 3\n\n"
        local config, fake = build({ [CFG] = text })
        fake.fail.readfile = "EIO"
        local f = new_file(config, CFG, true)
        fake.fail.readfile = nil
        assert.is_nil(fake.calls.writefile)
        assert.is_false(f._saved_once)
        assert.is_true(fake.has_line("[warn] config: cannot read " .. CFG .. " -- left as it is"))
        f:bind("General", "volume", 1):set(7)
        config.flush()
        assert.are.equal(text, fake.files[CFG])
      end
    )
  end)

  describe("binding", function()
    local stored = table.concat({
      "[General]",
      "flag = true",
      'name = "stored"',
      "count = 5",
      "[a.b]",
      "deep = 2",
      "",
    }, "\n")

    local cases = {
      { "same type", "General", "count", 1, 5 },
      { "text over text", "General", "name", "default", "stored" },
      { "boolean over boolean", "General", "flag", false, true },
      { "text where a boolean was declared", "General", "name", false, false },
      { "boolean where a number was declared", "General", "flag", 0, 0 },
      { "dotted section", "a.b", "deep", 0, 2 },
      { "missing key", "General", "absent", "d", "d" },
      { "missing section", "Nope", "count", 1, 1 },
      { "non-table step", "General.count", "x", 1, 1 },
    }
    for _, case in ipairs(cases) do
      it("takes the stored value only with the declared type: " .. case[1], function()
        local config = build({ [CFG] = stored })
        local f = new_file(config, CFG)
        local entry = f:bind(case[2], case[3], case[4], "desc")
        assert.are.equal(case[5], entry:get())
        assert.are.equal(case[5], entry.value)
      end)
    end

    it("records descriptors and entries in the shapes the configuration library walks", function()
      local config = build()
      local f = new_file(config, CFG)
      local e1 = f:bind("S", "k", 1, "About k")
      local e2 = f:bind("S", "j", 2)
      assert.are.same({ section = "S", key = "k", description = "About k" }, e1.descriptor)
      assert.are.same({ section = "S", key = "j", description = "" }, e2.descriptor)
      assert.are.equal(f, e1._owner)
      assert.are.equal(e1, f.entries[e1.descriptor])
      assert.are.same({ e1.descriptor, e2.descriptor }, f._order)
      local n = 0
      for descriptor, entry in pairs(f.entries) do
        n = n + 1
        assert.are.equal(descriptor, entry.descriptor)
      end
      assert.are.equal(2, n)
    end)

    it("returns the first entry when the pair is bound again", function()
      local config = build()
      local f = new_file(config, CFG)
      local first = f:bind("S", "k", 1, "first")
      first:set(4)
      local again = f:bind("S", "k", 99, "second")
      assert.are.equal(first, again)
      assert.are.equal(4, again:get())
      assert.are.equal("first", again.descriptor.description)
      assert.are.equal(1, #f._order)
    end)
  end)

  describe("saving", function()
    it("writes sections by first bound setting and settings in bind order", function()
      local config, fake = build()
      local f = new_file(config, CFG)
      f:bind("General", "volume", 0.5, "Master volume")
      f:bind("a.b", "deep", true)
      f:bind("General", "name", 'say "hi" \\o/')
      f:bind("Gone", "x", 1)
      f:bind("General", "later", 1)
      f:remove("Gone", "x")
      f:remove("General", "volume")
      f:bind("General", "volume", 0.25, "Rebound")
      assert.is_true(f:save())
      assert.are.equal(
        table.concat({
          "[a.b]",
          "deep = true",
          "",
          "[General]",
          'name = "say \\"hi\\" \\\\o/"',
          "later = 1",
          "# Rebound",
          "volume = 0.25",
          "",
          "",
        }, "\n"),
        fake.files[CFG]
      )
      assert.is_true(f._saved_once)
      assert.is_false(f._dirty)
    end)

    it("reads back through decodeFromFile and a new file to the same values", function()
      local config, fake, ctx = build()
      local values = {
        { "Text", "quote", 'a "quoted" word' },
        { "Text", "slash", "C:\\games\\x\\" },
        { "Text", "mixed", '\\" and "\\' },
        { "Text", "truth", "true" },
        { "Text", "digits", "12" },
        { "x.y.z", "flag", false },
        { "x.y.z", "n", -12.5 },
        { "Numbers", "big", 123456789012 },
      }
      local f = new_file(config, CFG)
      for _, v in ipairs(values) do
        f:bind(v[1], v[2], v[3])
      end
      f:bind("Text", "my key", "blank in the key")
      assert.is_true(f:save())
      assert.truthy(fake.files[CFG]:find('my key = "blank in the key"', 1, true))

      local root = ctx.rom.toml.decodeFromFile(CFG)
      assert.are.same({
        Text = {
          quote = 'a "quoted" word',
          slash = "C:\\games\\x\\",
          mixed = '\\" and "\\',
          truth = "true",
          digits = "12",
        },
        x = { y = { z = { flag = false, n = -12.5 } } },
        Numbers = { big = 123456789012 },
      }, root)

      local again = new_file(config, CFG)
      for _, v in ipairs(values) do
        local default = type(v[3]) == "string" and "" or (type(v[3]) == "number" and 0 or true)
        assert.are.equal(v[3], again:bind(v[1], v[2], default):get())
      end
      assert.are.equal("d", again:bind("Text", "my key", "d"):get())
    end)

    it("logs and keeps the flags when the write fails", function()
      local config, fake = build()
      local f = new_file(config, CFG)
      f:bind("S", "k", 1)
      fake.fail.writefile = "ENOSPC"
      assert.is_false(f:save())
      assert.is_true(fake.has_line("[warn] config: cannot write " .. CFG .. " ENOSPC"))
      assert.is_false(f._saved_once)
      assert.is_false(f._dirty)
    end)
  end)

  describe("set and write-back", function()
    it("leaves the file clean for a change before the first save", function()
      local config, fake = build()
      local f = new_file(config, CFG)
      local e = f:bind("S", "k", 1)
      e:set(2)
      assert.are.equal(2, e:get())
      assert.is_false(f._dirty)
      assert.are.equal(0, config.flush())
      assert.is_nil(fake.files[CFG])
    end)

    it("writes back exactly the file changed after its save", function()
      local config, fake = build()
      local a = new_file(config, "/mods/config/A.cfg")
      local b = new_file(config, "/mods/config/B.cfg")
      local ea = a:bind("S", "k", 1)
      b:bind("S", "k", 1)
      assert.is_true(a:save())
      assert.is_true(b:save())
      ea:set(5)
      assert.is_true(a._dirty)
      assert.is_false(b._dirty)
      local writes = fake.calls.writefile
      local from = #fake.lines + 1
      assert.are.equal(1, config.flush())
      assert.are.equal(writes + 1, fake.calls.writefile)
      assert.are.equal("[S]\nk = 5\n\n", fake.files["/mods/config/A.cfg"])
      assert.are.same(
        { "[info] config: flushed 1 changed config file(s) to disk" },
        fake.log_since(from)
      )
      assert.is_false(a._dirty)
      assert.are.equal(0, config.flush())
    end)

    it("counts nothing for a failed save, keeps the file dirty and retries next time", function()
      local config, fake = build()
      local f = new_file(config, CFG, true)
      local e = f:bind("S", "k", 1)
      e:set(2)
      fake.fail.writefile = "EROFS"
      local from = #fake.lines + 1
      assert.are.equal(0, config.flush())
      assert.are.same({
        "[warn] config: cannot write " .. CFG .. " EROFS",
        "[warn] config: flush failed for " .. CFG,
      }, fake.log_since(from))
      assert.is_true(f._dirty)
      fake.fail.writefile = nil
      assert.are.equal(1, config.flush())
      assert.are.equal("[S]\nk = 2\n\n", fake.files[CFG])
      assert.is_false(f._dirty)
    end)

    it("survives a save that raises and goes on with the next file", function()
      local config, fake = build()
      local a = new_file(config, "/mods/config/A.cfg", true)
      local b = new_file(config, "/mods/config/B.cfg", true)
      a:bind("S", "k", 1):set(2)
      b:bind("S", "k", 1):set(3)
      local real = fake.native.writefile
      fake.native.writefile = function(path, ...)
        if path == "/mods/config/A.cfg" then
          error("boom")
        end
        return real(path, ...)
      end
      assert.are.equal(1, config.flush())
      assert.is_true(fake.has_line("[warn] config: flush failed for /mods/config/A.cfg"))
      assert.are.equal("[S]\nk = 3\n\n", fake.files["/mods/config/B.cfg"])
      assert.is_true(a._dirty)
    end)
  end)

  describe("peek", function()
    it("returns the first bound value of a file whose path ends with the name", function()
      local config = build()
      local other = new_file(config, "/mods/config/X-Orrin-Yorvath.cfg")
      local f = new_file(config, PREQUEL_CFG)
      local later = new_file(config, "/elsewhere/Orrin-Yorvath.cfg")
      other:bind("Other", "k", "skip me")
      f:bind("Setup", "first_time", true)
      later:bind("Setup", "first_time", false)
      assert.is_true(config.peek("Orrin-Yorvath.cfg", "Setup", "first_time"))
      assert.are.equal("skip me", config.peek("Orrin-Yorvath.cfg", "Other", "k"))
      assert.is_nil(config.peek("Orrin-Yorvath.cfg", "Setup", "absent"))
      assert.is_nil(config.peek("Nobody.cfg", "Setup", "first_time"))
      assert.is_nil(config.peek(nil, "Setup", "first_time"))
    end)

    it("does not see a removed entry", function()
      local config = build()
      local f = new_file(config, CFG)
      f:bind("S", "k", 1)
      f:remove("S", "k")
      assert.is_nil(config.peek("Some-Plugin.cfg", "S", "k"))
    end)
  end)

  describe("prequel-folder override", function()
    local REPLACED = "config: [Paths] prequel_folder = %s holds no prequel executable; using the"
      .. " staged import "
      .. STAGED
    local cases = {
      { "the sentinel", "root", true, STAGED, '"root"' },
      { "an empty text", "", true, STAGED, '""' },
      { "a folder without the executable", "/sdcard/Prequel", true, STAGED, '"/sdcard/Prequel"' },
      { "a non-text value", false, true, STAGED, "false" },
      { "a folder with the executable", "/games/Prequel", true, "/games/Prequel" },
      { "the staged folder itself", STAGED, true, STAGED },
      { "the sentinel without a staged import", "root", false, "root" },
      { "a missing folder without a staged import", "/nope", false, "/nope" },
    }
    for _, case in ipairs(cases) do
      it("on bind, for " .. case[1], function()
        local files = { ["/games/Prequel/bin/QuorvalePrequel.exe"] = "exe" }
        if case[3] then
          files[STAGED_EXE] = "exe"
        end
        local config, fake = build(files)
        local f = new_file(config, PREQUEL_CFG)
        local from = #fake.lines + 1
        local e = f:bind("Paths", "prequel_folder", case[2])
        assert.are.equal(case[4], e:get())
        if case[5] then
          assert.are.same({ "[info] " .. REPLACED:format(case[5]) }, fake.log_since(from))
        else
          assert.are.same({}, fake.log_since(from))
        end
      end)
    end

    it("runs on set, replaces a stored folder and logs each incoming value once", function()
      local config, fake = build({
        [STAGED_EXE] = "exe",
        [PREQUEL_CFG] = '[Paths]\nprequel_folder = "/old/device/Prequel"\n',
      })
      local f = new_file(config, PREQUEL_CFG, true)
      local from = #fake.lines + 1
      local e = f:bind("Paths", "prequel_folder", "root")
      assert.are.equal(STAGED, e:get())
      e:set("root")
      e:set("root")
      assert.are.equal(STAGED, e:get())
      assert.are.same({
        "[info] " .. REPLACED:format('"/old/device/Prequel"'),
        "[info] " .. REPLACED:format('"root"'),
      }, fake.log_since(from))
      assert.are.equal(1, config.flush())
      assert.are.equal('[Paths]\nprequel_folder = "' .. STAGED .. '"\n\n', fake.files[PREQUEL_CFG])
    end)

    it("leaves other settings and other plugins' files alone", function()
      local config = build({ [STAGED_EXE] = "exe" })
      local prequel = new_file(config, PREQUEL_CFG)
      local other = new_file(config, CFG)
      assert.are.equal("root", prequel:bind("Paths", "other", "root"):get())
      assert.are.equal("root", prequel:bind("Other", "prequel_folder", "root"):get())
      local e = other:bind("Paths", "prequel_folder", "root")
      assert.are.equal("root", e:get())
      e:set("")
      assert.are.equal("", e:get())
    end)
  end)
end)
