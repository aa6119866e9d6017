local loader_rig = require("tests.lua.support.loader_rig")

local LANG_WARN = "[warn] §3.4: language.txt says %q, which is not one of the 15 locales this build"
  .. " ships; falling back to en"
local DROP = "[warn] D10: %s -- dropping record %d of %d (%s); the last good id before it is %s. Left in place it"
  .. " would have deleted the %d record(s) behind it with no log line at all."
local SUMMARY = "[info] D10: %s -- %d record(s) kept, %d dropped, %d reordered"
local NOT_TEXT =
  "[warn] D10: %s is not a {lang,Texts} file the engine could read at all; left untouched"
local BAD_HEADER = '[error] D10: %s -- header is not "{lang=..,Texts=["; the engine\'s text reader requires'
  .. " those two keys in that order and will drop the entire file"

local function file_of(records, sep)
  return '{lang="en",Texts=[' .. table.concat(records, sep or ",") .. "]}"
end

describe("shipped locales", function()
  -- Each locale this build ships is taken from language.txt as it stands, with no log line.
  local shipped = "de el en es fr it ja ko pl pt-BR ru tr uk zh-CN zh-TW"
  for locale in shipped:gmatch("%S+") do
    it(locale .. " is the active language", function()
      local L, fake = loader_rig.text({ files = { ["/mods/language.txt"] = locale .. "\n" } })
      assert.equal(locale, L.active_language())
      assert.same({}, fake.lines)
    end)
  end
  -- Near misses of a shipped locale are not one: the build falls back to en and says so.
  for _, locale in ipairs({ "pt", "zh", "en-US", "EN", "zh-cn" }) do
    it(locale .. " falls back to en", function()
      local L, fake = loader_rig.text({ files = { ["/mods/language.txt"] = locale } })
      assert.equal("en", L.active_language())
      assert.same({ string.format(LANG_WARN, locale) }, fake.lines)
    end)
  end
end)

describe("text_locale", function()
  local L = loader_rig.text()
  local cases = {
    { "/content/Game/Text/de/HelpText.de.sjson", "de" },
    { "/content/Game/Text/pt-BR/x.sjson", "pt-BR" },
    { "C:\\game\\Content\\Game\\Text\\fr\\HelpText.fr.sjson", "fr" },
    { "/content/Game/Text/en/sub/deeper.sjson", "en" },
    { "/content/Game/Text/Languages.sjson", nil },
    { "/content/Game/Text/", nil },
    { "Game/Text/de/x.sjson", nil },
    { "/content/Game/Other/de/x.sjson", nil },
    { "/content/Game/Text//x.sjson", nil },
    { "/a/Game/Text/de/Game/Text/fr/x.sjson", "de" },
  }
  for _, c in ipairs(cases) do
    it(c[1] .. " -> " .. tostring(c[2]), function()
      assert.equal(c[2], L.text_locale(c[1]))
    end)
  end
  it("gives nothing for a non-text argument", function()
    assert.is_nil(L.text_locale(nil))
    assert.is_nil(L.text_locale(42))
  end)
end)

describe("active_language", function()
  local cases = {
    { "missing", nil, "en" },
    { "pt-BR and a line end", "pt-BR\n", "pt-BR" },
    { "blanks around it", "  \tde \r\n", "de" },
    { "first run only", "ja ko", "ja" },
    { "empty", "", "en" },
    { "no run", " !! \n", "en" },
    { "wrong case", "pt-br", "en", "pt-br" },
    { "unknown locale", "klingon\n", "en", "klingon" },
    { "run stops at other bytes", "zh-TW.utf8", "zh-TW" },
    { "a leading byte-order mark", "\239\187\191de\n", "de" },
  }
  for _, c in ipairs(cases) do
    it(c[1], function()
      local files = {}
      if c[2] then
        files["/mods/language.txt"] = c[2]
      end
      local L, fake = loader_rig.text({ files = files })
      assert.equal(c[3], L.active_language())
      if c[4] then
        assert.same({ string.format(LANG_WARN, c[4]) }, fake.lines)
      else
        assert.same({}, fake.lines)
      end
    end)
  end
  it("falls back to en silently when the read fails", function()
    local L, fake = loader_rig.text({ files = { ["/mods/language.txt"] = "de" } })
    fake.fail.readfile = "EIO"
    assert.equal("en", L.active_language())
    assert.same({}, fake.lines)
  end)
end)

describe("text_value_end", function()
  local L = loader_rig.text()
  local cases = {
    { "plain string", 'a="xy}z",', 3, 8, "string" },
    { "empty string", '"",', 1, 2, "string" },
    { "unterminated string", '"abc', 1, 4, "string" },
    { "triple block", '"""a"b"""x', 1, 9, "triple" },
    { "triple with four closing quotes", '"""ab""""x', 1, 9, "triple" },
    { "triple with five closing quotes", '"""ab"""""}', 1, 10, "triple" },
    { "unterminated triple", '"""abc""', 1, 8, "triple" },
    { "array", "[1]", 1, 1, "open" },
    { "object", "{a=1}", 1, 1, "open" },
    { "word", "abc.d_e-f,", 1, 9, "word" },
    { "word at the end", "x=12", 3, 4, "word" },
    { "empty word", "=,", 2, 1, "word" },
  }
  for _, c in ipairs(cases) do
    it(c[1], function()
      local e, kind = L.text_value_end(c[2], c[3])
      assert.equal(c[4], e)
      assert.equal(c[5], kind)
    end)
  end
  it("refuses bad arguments without raising", function()
    assert.is_nil((L.text_value_end(nil, 1)))
    assert.is_nil((L.text_value_end("abc", "1")))
    assert.is_nil((L.text_value_end("abc", 0)))
    assert.is_nil((L.text_value_end("abc", 4)))
    assert.is_nil((L.text_value_end("abc", 0 / 0)))
    assert.is_nil((L.text_value_end("abc", math.huge)))
  end)
end)

describe("text_scan", function()
  local L = loader_rig.text()
  local function spans_of(text)
    local open, spans, close = L.text_scan(text)
    if not open then
      return nil
    end
    local out = {}
    for i = 1, #spans, 2 do
      out[#out + 1] = text:sub(spans[i], spans[i + 1])
    end
    return { open = open, close = close, records = out }
  end

  it("gives the list's brackets and every record span", function()
    local text = '{lang="en",Texts=[{Id="a"}, {Id="b",T="x"}\n]}'
    local open, spans, close = L.text_scan(text)
    assert.equal(18, open)
    assert.same({ 19, 26, 29, 42 }, spans)
    assert.equal(44, close)
  end)

  local cases = {
    {
      "quotes hide braces",
      '{Texts=[{Id="a",T="}{]["},{Id="b"}]}',
      { '{Id="a",T="}{]["}', '{Id="b"}' },
    },
    {
      "a triple block with four closing quotes is one token",
      '{Texts=[{Id="a",T="""x}"]""""},{Id="b"}]}',
      { '{Id="a",T="""x}"]""""}', '{Id="b"}' },
    },
    {
      "nested values stay inside their record",
      '{Texts=[{Id="a",X=[{}]},{Id="b"}]}',
      { '{Id="a",X=[{}]}', '{Id="b"}' },
    },
    { "an array at list level is no record", '{Texts=[[1],{Id="b"}]}', { '{Id="b"}' } },
    { "pretty layout", '{ lang = en\n  Texts = [\n    { Id = "a" }\n  ]\n}', { '{ Id = "a" }' } },
    { "empty list", "{lang=en,Texts=[]}", {} },
  }
  for _, c in ipairs(cases) do
    it(c[1], function()
      local got = spans_of(c[2])
      assert.is_table(got)
      assert.same(c[3], got.records)
    end)
  end

  local not_text = {
    { "no Texts", '{lang=en,Strings=[{Id="a"}]}' },
    { "no [ after Texts", "{lang=en,Texts=}" },
    { "a } at list level", '{lang=en,Texts=[{Id="a"}},{Id="b"}]}' },
    { "no closing ]", '{lang=en,Texts=[{Id="a"}' },
    { "unterminated string", '{lang=en,Texts=[{Id="a}]}' },
    { "unterminated triple block", '{lang=en,Texts=[{Id="a",T="""x}]}' },
    { "Texts first met in a comment", '/* Texts [ */ {lang=en,Texts=[{Id="a"}]}' },
    { "unclosed record", '{lang=en,Texts=[{Id="a",T={]}' },
  }
  for _, c in ipairs(not_text) do
    it("is nothing for " .. c[1], function()
      assert.is_nil(L.text_scan(c[2]))
    end)
  end
  it("is nothing for a non-text argument", function()
    assert.is_nil(L.text_scan(nil))
    assert.is_nil(L.text_scan({}))
  end)
end)

describe("text_fix_record", function()
  local L = loader_rig.text()
  local ID127 = string.rep("i", 127)
  local ID128 = string.rep("i", 128)

  local unchanged = {
    { "id and one quoted field", '{Id="a",DisplayName="Hello"}' },
    { "id only", '{Id="a"}' },
    { "triple-quoted text", '{Id="a",Description="""x "y" }"""}' },
    { "triple with four closing quotes", '{Id="a",D="""x""""}' },
    { "word values", '{Id="a",Priority=12,Kind=Some.Thing-x}' },
    { "127-byte id", '{Id="' .. ID127 .. '",T="x"}' },
    { "127-byte InheritFrom", '{Id="a",InheritFrom="' .. ID127 .. '"}' },
    { "blanks and colons", '{ Id : "a" ,\n  T = "b" }' },
    { "id as a word", "{Id=abc,T=x}" },
    { "no commas between fields", '{Id="a"T="b"}' },
    { "repeated commas", '{,Id="a",,T="b",}' },
    { "duplicate non-id keys", '{Id="a",T="b",T="c"}' },
    { "InheritFrom as a short word", "{Id=a,InheritFrom=Base_1}" },
    { "braces and brackets inside strings", '{Id="a",T="= [ { } ]"}' },
  }
  for _, c in ipairs(unchanged) do
    it("keeps " .. c[1], function()
      local out, reason = L.text_fix_record(c[2])
      assert.is_nil(reason)
      assert.equal(c[2], out)
      assert.equal(c[2], (L._text_fix_record_slow(c[2])))
    end)
  end

  it("takes the fast path for vanilla shapes", function()
    for _, rec in ipairs({
      '{Id="a",DisplayName="Hello"}',
      '{Id="a"}',
      '{Id="a",Description="""x "y" }"""}',
      '{Id="a",Priority=12}',
      '{ Id = "a" , T = "b" }',
    }) do
      assert.is_true(L._text_fast_ok(rec), rec)
    end
  end)

  local reordered = {
    { "id second", '{DisplayName="Hello",Id="a"}', '{Id="a",DisplayName="Hello"}' },
    { "id third, with blanks and colons", '{ A : "1", B = x , Id = "z" }', '{Id="z",A="1",B=x}' },
    { "a later id wins and the earlier one goes", '{Id="a",T="b",Id="c"}', '{Id="c",T="b"}' },
    { "of three ids the last wins", '{T="b",Id="a",Id="c",Id="d",U=x}', '{Id="d",T="b",U=x}' },
    { "a triple field kept byte for byte", '{T="""q""""",Id="a"}', '{Id="a",T="""q"""""}' },
  }
  for _, c in ipairs(reordered) do
    it("reorders " .. c[1], function()
      assert.equal(c[3], (L.text_fix_record(c[2])))
    end)
  end

  local dropped = {
    { "no id", '{DisplayName="x"}', "no Id key" },
    { "empty record", "{}", "no Id key" },
    { "128-byte id", '{Id="' .. ID128 .. '"}', "Id is 128 bytes, over the engine's 127-byte cap" },
    { "array value", '{Id="a",Lines=["x"]}', "Lines has an array/object value, which aborts Read" },
    { "object value", '{Id="a",Sub = {A=1}}', "Sub has an array/object value, which aborts Read" },
    { "triple-quoted id", '{Id="""a"""}', "Id is triple-quoted, which aborts Read" },
    {
      "triple-quoted InheritFrom",
      '{Id="a",InheritFrom="""b"""}',
      "InheritFrom is triple-quoted, which aborts Read",
    },
    { "unterminated", '{Id="a",T="b"', "unterminated" },
    { "unterminated string", '{Id="a",T="b}', "unterminated" },
    { "empty key", '{Id="a",="b"}', "unparsable key" },
    { "bad key byte", '{Id="a",@T="b"}', "unparsable key" },
    { "key to the end", '{Id="a",Tail', "unparsable key" },
    { "no = after a key", '{Id="a",T "b"}', "no '=' after T" },
    { "no = after the id", '{Id "a",T="b"}', "no '=' after Id" },
    { "no value", "{Id=", "no value for Id" },
    { "empty value before the brace", '{Id="b",Foo=}', "no value for Foo" },
    { "empty value before a comma", '{Id="b",Foo=,Bar="x"}', "no value for Foo" },
    { "empty value and a blank", '{Id="b",Foo= }', "no value for Foo" },
    { "empty id", '{Id=,T="x"}', "no value for Id" },
    { "not a record", 'Id="a"}', "not a record" },
    { "text after the closing brace", '{Id="a"} junk', "text after the closing brace" },
    -- Records the fast path once let through.
    {
      "over-long InheritFrom as a word",
      "{Id=a,InheritFrom=" .. ID128 .. "}",
      "InheritFrom is 128 bytes, over the engine's 127-byte cap",
    },
    {
      "over-long InheritFrom with blanks around =",
      '{Id="a",InheritFrom = "' .. ID128 .. '"}',
      "InheritFrom is 128 bytes, over the engine's 127-byte cap",
    },
    {
      "over-long InheritFrom as a later key",
      '{Id="a",InheritFrom="b",InheritFrom="' .. ID128 .. '"}',
      "InheritFrom is 128 bytes, over the engine's 127-byte cap",
    },
    {
      "later triple-quoted id",
      '{Id="a",T="b",Id="""c"""}',
      "Id is triple-quoted, which aborts Read",
    },
    {
      "later over-long id",
      '{Id="a",T="b",Id="' .. ID128 .. '"}',
      "Id is 128 bytes, over the engine's 127-byte cap",
    },
    { "broken later key", '{Id="a",T="b",#="c"}', "unparsable key" },
    { "missing = after a later key", '{Id="a",T="b",U,V="c"}', "no '=' after U" },
  }
  for _, c in ipairs(dropped) do
    it("drops " .. c[1], function()
      local out, reason = L.text_fix_record(c[2])
      assert.is_nil(out)
      assert.equal(c[3], reason)
      assert.is_false(L._text_fast_ok(c[2]))
    end)
  end

  it("refuses a non-text argument without raising", function()
    local out, reason = L.text_fix_record(nil)
    assert.is_nil(out)
    assert.equal("not a record", reason)
  end)
end)

describe("text_fix_file", function()
  it("returns an all-good file byte for byte, with its mark, banner and layout", function()
    local L, fake = loader_rig.text()
    local text = '\239\187\191/* generated */\n{\n  lang = "en"\n  Texts = [\n'
      .. '    { Id = "a", T = "x" }\n\n    {Id="b",T="""y"""}\n  ]\n}\n'
    assert.equal(text, L.text_fix_file("Game__Text__en__A.sjson", text))
    assert.same({}, fake.lines)
  end)

  it("drops a bad record, keeps the ones behind it and logs both lines", function()
    local L, fake = loader_rig.text()
    local text = file_of({ '{Id="a",T="1"}', '{T="orphan"}', '{Id="c",T="3"}', '{Id="d"}' })
    local out = L.text_fix_file("F.sjson", text)
    assert.equal(file_of({ '{Id="a",T="1"}', '{Id="c",T="3"}', '{Id="d"}' }), out)
    assert.same({
      string.format(DROP, "F.sjson", 2, 4, "no Id key", "a", 2),
      string.format(SUMMARY, "F.sjson", 3, 1, 0),
    }, fake.lines)
  end)

  it("names <none> as the last good id before the first record", function()
    local L, fake = loader_rig.text()
    local out = L.text_fix_file("F", file_of({ '{Id="a",X=[1]}', '{Id="b"}' }))
    assert.equal(file_of({ '{Id="b"}' }), out)
    assert.same({
      string.format(DROP, "F", 1, 2, "X has an array/object value, which aborts Read", "<none>", 1),
      string.format(SUMMARY, "F", 1, 1, 0),
    }, fake.lines)
  end)

  it("takes the last good id from a reordered record, and skips ids that are words", function()
    local L, fake = loader_rig.text()
    local text = file_of({ '{T="1",Id="r"}', "{Id=w}", '{Id="' .. string.rep("x", 128) .. '"}' })
    local out = L.text_fix_file("F", text)
    assert.equal(file_of({ '{Id="r",T="1"}', "{Id=w}" }), out)
    assert.same({
      string.format(DROP, "F", 3, 3, "Id is 128 bytes, over the engine's 127-byte cap", "r", 0),
      string.format(SUMMARY, "F", 2, 1, 1),
    }, fake.lines)
  end)

  it("takes the last good id from a spaced-out record too", function()
    local L, fake = loader_rig.text()
    local out = L.text_fix_file("F", file_of({ '{ Id = "spaced" T = "1" }', '{Id="b",X=[1]}' }))
    assert.equal(file_of({ '{ Id = "spaced" T = "1" }' }), out)
    assert.equal(
      string.format(DROP, "F", 2, 2, "X has an array/object value, which aborts Read", "spaced", 0),
      fake.lines[1]
    )
  end)

  it("counts a reordered record in the summary", function()
    local L, fake = loader_rig.text()
    local out = L.text_fix_file("F", file_of({ '{Id="a"}', '{DisplayName="x",Id="b"}' }))
    assert.equal(file_of({ '{Id="a"}', '{Id="b",DisplayName="x"}' }), out)
    assert.same({ string.format(SUMMARY, "F", 2, 0, 1) }, fake.lines)
  end)

  it("keeps header and tail byte for byte and loses the layout between records", function()
    local L = loader_rig.text()
    local head = '\239\187\191/* banner */\n{ lang = "en",\n  Texts = ['
    local tail = "]\n}\n/* end */\n"
    local text = head .. '\n    {Id="a"},\n    {Id="b",L=[]},\n    { Id = "c" }\n  ' .. tail
    assert.equal(head .. '{Id="a"},{ Id = "c" }' .. tail, L.text_fix_file("F", text))
  end)

  it("emits nothing between header and tail when every record is dropped", function()
    local L = loader_rig.text()
    assert.equal('{lang="en",Texts=[]}', L.text_fix_file("F", file_of({ "{}", '{T="x"}' })))
  end)

  local not_text = {
    { "no Texts", '{lang="en",Strings=[{Id="a"}]}' },
    { "a } at list level", '{lang="en",Texts=[{Id="a"}},{Id="b"}]}' },
    { "an unterminated string", '{lang="en",Texts=[{Id="a}]}' },
  }
  for _, c in ipairs(not_text) do
    it("leaves a file with " .. c[1] .. " untouched", function()
      local L, fake = loader_rig.text()
      assert.equal(c[2], L.text_fix_file("N.sjson", c[2]))
      assert.same({ string.format(NOT_TEXT, "N.sjson") }, fake.lines)
    end)
  end

  local headers = {
    { "quoted lang", '{lang="en",Texts=[', true },
    { "word lang, colons, no comma, blanks", "\n{ lang : pt-BR\n Texts : [", true },
    { "lang of star", "{lang=*,Texts=[", true },
    { "comments and a byte-order mark", '\239\187\191/* a */{/*b*/lang="en"/**/,Texts=[', true },
    { "keys in the wrong order", "{Texts=[", false },
    { "another key between", '{lang="en",version=2,Texts=[', false },
    { "no lang value", "{lang=,Texts=[", false },
    { "unterminated comment", '/* x {lang="en",Texts=[', false },
    { "text before the brace", 'x{lang="en",Texts=[', false },
  }
  for _, c in ipairs(headers) do
    it("judges the header with " .. c[1], function()
      local L, fake = loader_rig.text()
      local text = c[2] .. '{Id="a"}]}'
      assert.equal(text, L.text_fix_file("H.sjson", text))
      if c[3] then
        assert.same({}, fake.lines)
      else
        assert.same({ string.format(BAD_HEADER, "H.sjson") }, fake.lines)
      end
    end)
  end

  it("still repairs the records under a refused header", function()
    local L, fake = loader_rig.text()
    local out = L.text_fix_file("H", '{Texts=[{Id="a"},{X="1"}]}')
    assert.equal('{Texts=[{Id="a"}]}', out)
    assert.same({
      string.format(BAD_HEADER, "H"),
      string.format(DROP, "H", 2, 2, "no Id key", "a", 0),
      string.format(SUMMARY, "H", 1, 1, 0),
    }, fake.lines)
  end)

  it("never raises on odd arguments", function()
    local L = loader_rig.text()
    assert.is_nil(L.text_fix_file("x", nil))
    assert.equal(5, L.text_fix_file(nil, 5))
    assert.equal("", L.text_fix_file({}, ""))
  end)

  it("builds no new text for a large all-good file", function()
    local L, fake = loader_rig.text()
    local records = {}
    for i = 1, 4000 do
      records[i] = string.format(
        '{Id="Text_%d",DisplayName="Name %d",Description="%s"}',
        i,
        i,
        string.rep("d", 200)
      )
    end
    local text = file_of(records)
    local function growth_kb(name, t)
      collectgarbage("collect")
      collectgarbage("stop")
      local before = collectgarbage("count")
      local out = L.text_fix_file(name, t)
      local grown = collectgarbage("count") - before
      collectgarbage("restart")
      return grown, out
    end
    local size_kb = #text / 1024
    local grown, out = growth_kb("G", text)
    assert.equal(text, out)
    assert.is_true(grown < size_kb / 20, "grew " .. grown .. " KB over a " .. size_kb .. " KB file")
    -- The same measure does see a rebuild.
    records[2000] = '{T="bad"}'
    local rebuilt_growth = growth_kb("G", file_of(records))
    assert.is_true(rebuilt_growth > size_kb / 2)
    assert.equal(string.format(SUMMARY, "G", 3999, 1, 0), fake.lines[#fake.lines])
  end)
end)

describe("text_fix_parts", function()
  -- The text an output list stands for: strings as they are, number pairs as spans of `text`.
  local function join(parts, text)
    local out, i = {}, 1
    while parts[i] do
      if type(parts[i]) == "string" then
        out[#out + 1], i = parts[i], i + 1
      else
        out[#out + 1], i = text:sub(parts[i], parts[i + 1]), i + 2
      end
    end
    return table.concat(out)
  end

  local many = {}
  for i = 1, 300 do
    many[i] = i % 7 == 0 and '{T="x",Id="m' .. i .. '"}' or '{Id="m' .. i .. '",T="y"}'
  end
  many[150] = '{Id="bad",L=[1]}'

  local cases = {
    { "a drop between kept records", file_of({ '{Id="a"}', '{T="o"}', '{Id="c"}' }) },
    { "a reorder first", file_of({ '{T="1",Id="r"}', '{Id="b"}' }, ",\n  ") },
    { "every record dropped", file_of({ "{}", '{T="x"}' }) },
    { "layout between records", '{lang="en",Texts=[\n {Id="a"} ,\n{Id="b",L=[]}\n {Id="c"}]}\n' },
    { "damage late in a long list", file_of(many, "\n") },
  }
  for _, c in ipairs(cases) do
    it("stands for the text text_fix_file returns, with the same lines: " .. c[1], function()
      local L, fake = loader_rig.text()
      local whole = L.text_fix_file("F", c[2])
      local whole_lines = fake.lines
      local L2, fake2 = loader_rig.text()
      local parts = L2.text_fix_parts("F", c[2])
      assert.equal("table", type(parts))
      assert.equal(whole, join(parts, c[2]))
      assert.same(whole_lines, fake2.lines)
    end)
  end

  it("returns an all-good or unreadable file as the same string", function()
    local L = loader_rig.text()
    local good = file_of({ '{Id="a"}', '{Id="b",T="""x"""}' })
    assert.equal(good, L.text_fix_parts("F", good))
    assert.equal("no list here", L.text_fix_parts("F", "no list here"))
    assert.is_nil(L.text_fix_parts("F", nil))
  end)
end)

describe("report_sjson_tally", function()
  local TALLY = "/mods/plugins_data/Orrin-Yorvath/hook_tally.sjson"
  local LINE = "[info] sjson: Yorvath hook tally after the bake = %d (expected 25; a mismatch is what raises"
    .. " the plugin's restart panel)"

  -- A stand-in decoder for objects of the form { key = value ... } with word values.
  local function decode(text)
    local body = text:match("^%s*{(.*)}%s*$")
    if not body then
      error("malformed")
    end
    local out = {}
    for key in body:gmatch("([%w_]+)%s*=") do
      out[key] = true
    end
    return out
  end

  local cases = {
    { "present", "{ a = true b = true c = true }", decode, 3 },
    { "empty object", "{}", decode, 0 },
    { "absent", nil, decode },
    { "malformed", "not sjson", decode },
    {
      "decoded to a non-table",
      "{}",
      function()
        return "x"
      end,
    },
    { "no string decoder", "{ a = 1 }", nil },
  }
  for _, c in ipairs(cases) do
    it("with the tally file " .. c[1], function()
      local files = {}
      if c[2] then
        files[TALLY] = c[2]
      end
      local L, fake, ctx = loader_rig.text({ files = files })
      if c[3] then
        ctx.rom.mods[loader_rig.guid("sjson")] = { decode = c[3] }
      end
      assert.is_nil(L.report_sjson_tally())
      if c[4] then
        assert.same({ string.format(LINE, c[4]) }, fake.lines)
      else
        assert.same({}, fake.lines)
      end
    end)
  end

  it("stops when the library's registry entry is missing", function()
    local L, fake = loader_rig.text({ files = { [TALLY] = "{ a = 1 }" } })
    L.report_sjson_tally()
    assert.same({}, fake.lines)
  end)
end)
