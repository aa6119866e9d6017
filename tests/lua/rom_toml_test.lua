local rom_rig = require("tests.lua.support.rom_rig")

local function build(files)
  local ctx, fake = rom_rig.api({ "toml" }, { files = files })
  return ctx.rom.toml, fake, ctx
end

describe("rom.toml", function()
  describe("value encoding", function()
    local toml = build()
    local cases = {
      { "plain", '"plain"' },
      { "", '""' },
      { 'say "hi"', '"say \\"hi\\""' },
      { "a\\b", '"a\\\\b"' },
      { '\\"', '"\\\\\\""' },
      { "true", '"true"' },
      { true, "true" },
      { false, "false" },
      { 0, "0" },
      { 42, "42" },
      { -1.5, "-1.5" },
      { 1 / 3, "0.33333333333333" },
      { 1e20, "1e+20" },
    }
    for _, case in ipairs(cases) do
      it("encodes " .. tostring(case[1]) .. " as " .. case[2], function()
        assert.are.equal(case[2], toml.encode_value(case[1]))
      end)
    end

    it("quotes any other value as its text form, unescaped", function()
      local t = setmetatable({}, {
        __tostring = function()
          return 'x"y'
        end,
      })
      assert.are.equal('"x"y"', toml.encode_value(t))
    end)
  end)

  describe("value decoding", function()
    local toml = build()
    local cases = {
      { "true", true },
      { "  false\t", false },
      { '"text"', "text" },
      { '""', "" },
      { '"say \\"hi\\""', 'say "hi"' },
      { '"a\\\\b"', "a\\b" },
      { '"\\\\\\""', '\\"' },
      { '"true"', "true" },
      { "12", 12 },
      { "-1.5", -1.5 },
      { "1e3", 1000 },
      { "0x10", 16 },
      { "bare words", "bare words" },
      { '"unterminated', '"unterminated' },
      { '"', '"' },
      { "True", "True" },
    }
    for _, case in ipairs(cases) do
      it("decodes " .. case[1], function()
        local v = toml.decode_value(case[1])
        assert.are.equal(type(case[2]), type(v))
        assert.are.equal(case[2], v)
      end)
    end
  end)

  describe("reading", function()
    it("reads sections, nested sections and assignments", function()
      local toml = build()
      local root = toml.decode(table.concat({
        "ignored = 1",
        "[General]",
        'name = "x"',
        "  count\t=\t3  ",
        "# comment = 9",
        "",
        "garbage line",
        "[ a.b.c ]",
        "dotted.key = true",
        '["q.x".y]',
        "k = 1",
        "[General]",
        "more = false",
      }, "\n"))
      assert.are.same({
        General = { name = "x", count = 3, more = false },
        a = { b = { c = { ["dotted.key"] = true } } },
        ['"q'] = { ['x"'] = { y = { k = 1 } } },
      }, root)
    end)

    it("drops carriage returns at line ends and ignores keys with blanks", function()
      local toml = build()
      local root = toml.decode('[S]\r\nkey = "v"\r\nmy key = 1\r\nk-2_x = 7\r\n')
      assert.are.same({ S = { key = "v", ["k-2_x"] = 7 } }, root)
    end)

    it("strips one pair of quotes from each header part", function()
      local toml = build()
      assert.are.same({ a = { b = { k = 1 } } }, toml.decode('["a"."b"]\nk = 1\n'))
      assert.are.same({ a = { k = 1 } }, toml.decode("[a..]\nk = 1\n"))
    end)

    it("needs at least one character after the equals sign", function()
      local toml = build()
      -- A trailing blank is a value of one character, which trims to the empty text.
      assert.are.same({ S = { j = "" } }, toml.decode("[S]\nk =\nj=   \n"))
    end)

    it("decodeFromFile reads a file through the normalised path", function()
      local toml = build({ ["/mods/config/a.cfg"] = "[S]\nv = 1\n" })
      assert.are.same({ S = { v = 1 } }, toml.decodeFromFile("\\mods\\\\config/a.cfg"))
    end)

    it("ignores a leading byte-order mark, so the first section keeps its values", function()
      local toml = build({ ["/mods/config/a.cfg"] = "\239\187\191[S]\nv = 1\n" })
      assert.are.same({ S = { v = 1 } }, toml.decodeFromFile("/mods/config/a.cfg"))
      assert.are.same({}, toml.decode("x\239\187\191[S]\nv = 1\n").S or {})
    end)

    it("decodeFromFile raises when the file cannot be opened", function()
      local toml = build()
      local ok, err = pcall(toml.decodeFromFile, "/mods/config//missing.cfg")
      assert.is_false(ok)
      assert.are.equal("toml: cannot open /mods/config/missing.cfg", err)
    end)

    it("decodeFromFile raises when the native read fails", function()
      local toml, fake = build({ ["/mods/config/a.cfg"] = "[S]\nv = 1\n" })
      fake.fail.readfile = "EIO"
      fake.fail.exists = "EIO"
      fake.native.exists = nil
      assert.has_error(function()
        toml.decodeFromFile("/mods/config/a.cfg")
      end, "toml: cannot open /mods/config/a.cfg")
    end)
  end)

  describe("encoding a document", function()
    it("writes headers, descriptions, settings and an empty line per section", function()
      local toml = build()
      local text = toml.encode({
        {
          name = "a.b",
          settings = {
            { key = "k", value = "v", description = "About k" },
            { key = "n", value = 5, description = "" },
          },
        },
        { name = "Other", settings = { { key = "flag", value = true } } },
      })
      assert.are.equal('[a.b]\n# About k\nk = "v"\nn = 5\n\n[Other]\nflag = true\n\n', text)
    end)

    it("comments every line of a multi-line description", function()
      local toml = build()
      local text = toml.encode({
        { name = "S", settings = { { key = "k", value = 1, description = "one\nx = 2" } } },
      })
      assert.are.equal("[S]\n# one\n# x = 2\nk = 1\n\n", text)
      assert.are.same({ S = { k = 1 } }, toml.decode(text))
    end)

    it("reads back what it writes", function()
      local toml = build()
      local values = {
        plain = "text",
        quote = 'a "quoted" word',
        slash = "C:\\games\\x\\",
        mixed = '\\" and "\\',
        truth = "true",
        number = "12",
        yes = true,
        no = false,
        int = 7,
        float = 0.25,
        neg = -3,
      }
      local settings = {}
      for k, v in pairs(values) do
        settings[#settings + 1] = { key = k, value = v }
      end
      local root = toml.decode(toml.encode({ { name = "x.y", settings = settings } }))
      assert.are.same({ x = { y = values } }, root)
    end)
  end)
end)
