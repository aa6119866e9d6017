-- The example SJSON library: decode and encode over a table of texts, bad input, and the hook
-- registrar that funnels every hook on one file into one read hook.
local rig = require("tests.lua.support.plugins_rig")
local fake_native = require("tests.lua.support.fake_native")

local GUID = "Brennic-SJSON"

local function library()
  local st = rig.state({ guids = { GUID } })
  return rig.load_plugin(st, GUID), st
end

local FONTS = fake_native.read_repo("examples/content/Game/Fonts.sjson")

-- canonical: encode(decode(text)) gives the text back byte for byte.
local ROUND_TRIPS = {
  {
    name = "the host's font file",
    text = FONTS,
    value = { Fonts = { { Name = "BodyFont", Size = 18 }, { Name = "TitleFont", Size = 32 } } },
    canonical = true,
  },
  {
    name = "an implicit root without a final line break",
    text = "Fonts = []",
    value = { Fonts = {} },
    canonical = true,
  },
  {
    name = "nested arrays and objects on one line",
    text = "{\n  a = [ [ 1 2 ] [] { b = { c = true } } ]\n}\n",
    value = { a = { { 1, 2 }, {}, { b = { c = true } } } },
    canonical = true,
  },
  {
    name = "nested blocks over several lines",
    text = '{\n  Outer = {\n    Inner = [\n      "x"\n      false\n    ]\n  }\n}\n',
    value = { Outer = { Inner = { "x", false } } },
    canonical = true,
  },
  {
    name = "a triple-quoted string with quotes",
    text = '{ s = """say "hi" now""" }',
    value = { s = 'say "hi" now' },
    canonical = true,
  },
  {
    name = "key order as written",
    text = "{ z = 1 a = 2 m = 3 }\n",
    value = { z = 1, a = 2, m = 3 },
    canonical = true,
  },
  {
    name = "numbers as written",
    text = "{ a = 2.0 b = -1.5e3 c = 007 d = .5 }\n",
    value = { a = 2, b = -1500, c = 7, d = 0.5 },
    canonical = true,
  },
  {
    name = "comments of both kinds",
    text = "// head\n{\n  a = 1 /* inner */\n  // tail\n}\n",
    value = { a = 1 },
  },
  {
    name = "escapes in plain strings",
    text = '{ s = "a\\\\b\\tc\\nd" q = "\\"" u = "\\u00e9\\/" }',
    value = { s = "a\\b\tc\nd", q = '"', u = "\195\169/" },
  },
  {
    name = "commas, bare words and colons, as in the text files",
    text = '/* texts */\n{\n  lang = en\n  Texts = [\n    {Id="A",Name:Foo},\n    {Id="B"}\n  ]\n}\n',
    value = { lang = "en", Texts = { { Id = "A", Name = "Foo" }, { Id = "B" } } },
  },
  {
    name = "a triple-quoted string holding a line break",
    text = '{ s = """line one\nline "two\\" """ }',
    value = { s = 'line one\nline "two\\" ' },
  },
  { name = "an empty text", text = "", value = {}, canonical = true },
}

local BAD = {
  {
    name = "an unclosed object",
    text = "{ a = 1",
    reason = "line 1, column 8: expected a key or }",
  },
  { name = "a missing value", text = "{ a = }", reason = "line 1, column 7: expected a value" },
  {
    name = "a missing equals sign",
    text = "{\n  a 1\n}",
    reason = "line 2, column 5: expected = after the key",
  },
  { name = "an unterminated string", text = '{ a = "x', reason = "expected the closing quote" },
  {
    name = "an unterminated triple string",
    text = '{ a = """x" }',
    reason = 'expected the closing """',
  },
  {
    name = "an unterminated comment",
    text = "{ a = 1 } /* open",
    reason = "expected the end of a /* comment",
  },
  {
    name = "an unknown escape",
    text = '{ a = "\\q" }',
    reason = "expected a known escape after the backslash",
  },
  {
    name = "text after the root",
    text = "{ a = 1 } b",
    reason = "line 1, column 11: expected the end of the text",
  },
  { name = "an unclosed array", text = "[ 1 2", reason = "expected a value or ]" },
  { name = "nesting deeper than the pattern engine allows", text = string.rep("[", 500) },
  { name = "a number", text = 42, reason = "expected a text to decode, got number" },
  { name = "nothing", text = nil, reason = "expected a text to decode, got nil" },
}

describe("the SJSON library", function()
  local lib = library()

  describe("round-trips", function()
    for _, case in ipairs(ROUND_TRIPS) do
      it(case.name, function()
        local value, reason = lib.decode(case.text)
        assert.is_nil(reason)
        assert.are.same(case.value, value)
        local text = assert(lib.encode(value))
        if case.canonical then
          assert.are.equal(case.text, text)
        end
        assert.are.same(case.value, (lib.decode(text)))
      end)
    end

    it("writes what a hook added after what the file held", function()
      local data = lib.decode("{\n  b = 1\n  a = 2\n}\n")
      data.d, data.c = { x = 1 }, "new"
      assert.are.equal(
        '{\n  b = 1\n  a = 2\n  c = "new"\n  d = {\n    x = 1\n  }\n}\n',
        lib.encode(data)
      )
    end)
  end)

  describe("bad input gives nil and a reason, never an error", function()
    for _, case in ipairs(BAD) do
      it(case.name, function()
        local ok, value, reason, third = pcall(lib.decode, case.text)
        assert.is_true(ok)
        assert.is_nil(value)
        assert.are.equal("string", type(reason))
        assert.are.equal(reason, third)
        assert.are.equal("sjson: ", reason:sub(1, 7))
        if case.reason then
          assert.is_truthy(reason:find(case.reason, 1, true), reason)
        end
      end)
    end

    local UNENCODABLE = {
      {
        name = "a function value",
        value = { f = print },
        reason = "cannot encode a value of type function",
      },
      {
        name = "a cycle",
        value = (function()
          local t = {}
          t.self = t
          return { t = t }
        end)(),
        reason = "contains itself",
      },
      { name = "a non-table root", value = "text", reason = "can only encode a table" },
      { name = "not a number", value = { n = 0 / 0 }, reason = "cannot encode NaN" },
    }
    for _, case in ipairs(UNENCODABLE) do
      it("encode refuses " .. case.name, function()
        local ok, text, reason = pcall(lib.encode, case.value)
        assert.is_true(ok)
        assert.is_nil(text)
        assert.is_truthy(reason:find(case.reason, 1, true), reason)
      end)
    end
  end)

  describe("table helpers", function()
    it("tells arrays from objects, by layout first", function()
      local cases = {
        { "[ 1 ]", true },
        { "[]", true },
        { "{}", false },
        { "{ a = 1 }", false },
      }
      for _, case in ipairs(cases) do
        local value = lib.decode("v = " .. case[1]).v
        assert.are.equal(case[2], lib.is_array(value), case[1])
      end
      assert.is_true(lib.is_array({}))
      assert.is_false(lib.is_array({ a = 1 }))
      assert.is_false(lib.is_array("x"))
      assert.are.equal("{\n  v = {}\n}\n", lib.encode({ v = lib.to_object({}) }))
    end)

    it("joins a patch into data: arrays appended, objects merged, new keys last", function()
      local data = lib.decode('{\n  Fonts = [ 1 ]\n  Name = "a"\n}\n')
      local patch = lib.decode('{ Extra = true Fonts = [ 2 ] Name = "b" }')
      assert.are.equal(data, lib.merge_order(data, patch))
      assert.are.same({ Fonts = { 1, 2 }, Name = "b", Extra = true }, data)
      assert.are.equal('{\n  Fonts = [ 1 2 ]\n  Name = "b"\n  Extra = true\n}\n', lib.encode(data))
      assert.are.equal(data, lib.merge_order(data, nil))
      assert.are.equal(5, lib.merge_order(data, 5))
    end)

    it("maps a relative path below the content's Game directory", function()
      assert.are.equal("/content/Game/Units/Allies.sjson", lib.game_path("Units/Allies.sjson"))
      assert.is_nil(lib.game_path(nil))
    end)
  end)
end)

describe("the SJSON hook registrar", function()
  it("funnels every hook on one file into one read hook, run in registration order", function()
    local lib, st = library()
    local reads = st.rom.data._sjson_read
    local target = lib.game_path("Fonts.sjson")
    local seen = {}
    assert.is_true(lib.hook(target, function(data)
      seen[#seen + 1] = "first"
      data.Fonts[1].Size = 20
      return data
    end))
    assert.is_true(lib.hook("Game/Fonts.sjson", function(data)
      seen[#seen + 1] = "second:" .. data.Fonts[1].Size
    end))
    assert.is_true(lib.hook("Units/Allies.sjson", function(data)
      return data
    end))
    assert.are.equal(2, #reads)
    assert.are.equal(target, reads[1].filter)
    assert.are.equal("/content/Game/Units/Allies.sjson", reads[2].filter)

    local out = reads[1].fn(nil, FONTS)
    assert.are.same({ "first", "second:20" }, seen)
    assert.are.equal((FONTS:gsub("Size = 18", "Size = 20")), out)
  end)

  it("keeps going past a failing hook and serves an undecodable file unchanged", function()
    local lib, st = library()
    local reads = st.rom.data._sjson_read
    lib.hook("Fonts.sjson", function()
      error("boom")
    end)
    lib.hook("Fonts.sjson", function(data)
      for i = #data.Fonts, 1, -1 do
        data.Fonts[i] = nil
      end
    end)
    assert.are.equal("{\n  Fonts = []\n}\n", reads[1].fn(nil, FONTS))
    assert.is_truthy(
      st.fake.find_line("^%[error%] sjson: hook #1 on /content/Game/Fonts.sjson failed: .*boom")
    )

    assert.are.equal("{ broken", reads[1].fn(nil, "{ broken"))
    assert.is_truthy(
      st.fake.find_line(
        "^%[error%] sjson: /content/Game/Fonts.sjson cannot be decoded, served unpatched: sjson: line 1"
      )
    )
  end)

  it("refuses a hook without a path or a function", function()
    local lib, st = library()
    local cases = { { nil, print }, { "", print }, { "Fonts.sjson", "not a function" } }
    for _, case in ipairs(cases) do
      local ok, reason = lib.hook(case[1], case[2])
      assert.is_nil(ok)
      assert.are.equal("string", type(reason))
    end
    assert.are.equal(0, #st.rom.data._sjson_read)
  end)

  it("reads and writes files through the plugin file facilities", function()
    local lib, st = library()
    local path = "/mods/plugins_data/" .. GUID .. "/out/Fonts.sjson"
    assert.is_true(lib.encode_file(path, lib.decode(FONTS)))
    assert.are.equal(FONTS, st.fake.files[path])
    assert.are.same(lib.decode(FONTS), lib.decode_file(path))
    local none, reason = lib.decode_file("/mods/nowhere.sjson")
    assert.is_nil(none)
    assert.is_truthy(reason:find("cannot open", 1, true))
  end)
end)
