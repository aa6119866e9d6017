-- Generated records and files, from a fixed seed, through the repair's fast path and field walk.
local loader_rig = require("tests.lua.support.loader_rig")

-- Park-Miller generator: exact in doubles, so every platform draws the same cases.
local function rng(seed)
  local state = seed
  local r = {}
  function r.int(lo, hi)
    state = (state * 16807) % 2147483647
    return lo + state % (hi - lo + 1)
  end
  function r.pick(list)
    return list[r.int(1, #list)]
  end
  function r.chance(p)
    return r.int(1, 1000) <= p * 1000
  end
  return r
end

local TEXT_BYTES =
  { "a", "b", " ", "{", "}", "[", "]", "=", ":", ",", "I", "d", "\n", "\\", "/", "*" }
local WORD_BYTES = { "a", "Z", "0", "9", ".", "_", "-" }

local function run_of(r, bytes, n)
  local out = {}
  for i = 1, n do
    out[i] = r.pick(bytes)
  end
  return table.concat(out)
end

local function length(r)
  return r.pick({ 0, 1, 3, 12, 126, 127, 127, 128, 128, 200 })
end

local function plain(r, n)
  return '"' .. run_of(r, TEXT_BYTES, n or length(r)) .. '"'
end

local function triple(r)
  return '"""'
    .. run_of(r, TEXT_BYTES, r.int(0, 8))
    .. r.pick({ '"', "" })
    .. string.rep('"', r.int(3, 5))
end

local function word(r, n)
  return run_of(r, WORD_BYTES, n or length(r))
end

-- A record of the shape vanilla files use, the fast path's whole clientele.
local function vanilla(r)
  local fields = { "{Id=" .. plain(r, r.int(0, 127)) }
  for _ = 1, r.int(0, 4) do
    local key = r.pick({ "DisplayName", "Description", "T", "Help_Text", "X.y-z", "InheritFrom" })
    local value
    if key == "InheritFrom" then
      value = r.chance(0.5) and plain(r, r.int(0, 127)) or word(r, r.int(1, 127))
    else
      value = r.pick({ plain, triple, word })(r)
      if value == "" then
        value = "w"
      end
    end
    fields[#fields + 1] = "," .. key .. "=" .. value
  end
  return table.concat(fields) .. "}"
end

-- A vanilla record with one field of a kind the host's reader stops at, or that the walk changes.
local BREAKERS = {
  function(r)
    return ",InheritFrom=" .. r.pick({ plain, word })(r, r.int(128, 140))
  end,
  function(r)
    return r.pick({ ",InheritFrom =", ",InheritFrom= ", ", InheritFrom:" })
      .. plain(r, r.int(120, 135))
  end,
  function(r)
    return ",InheritFrom=" .. r.pick({ triple, plain })(r)
  end,
  function(r)
    return ",Id=" .. r.pick({ triple, plain, word })(r)
  end,
  function(r)
    return r.pick({ ",=", ",@T=", ", T", ",T ", ",T=[", ",T={", ",T:" }) .. plain(r, 2)
  end,
  function(r)
    return r.pick({ ",T=", ",T = ", ",T=\n" }) .. r.pick({ "[1]", "{A=1}", "", "," })
  end,
}

local function near_vanilla(r)
  local rec = vanilla(r)
  local cut = rec:find(",[%w%._%-]+=", 2) or #rec
  if rec:sub(-1) == "}" and r.chance(0.5) then
    cut = #rec
  end
  return rec:sub(1, cut - 1) .. r.pick(BREAKERS)(r) .. rec:sub(cut)
end

local KEYS =
  { "Id", "Id", "InheritFrom", "InheritFrom", "T", "id", "Ide", "Inherit", "", "@", "a b", "X.y" }
local SEPS = { "=", "=", "=", ":", " = ", " : ", "", " ", "==" }
local JOINS = { ",", ",", ",", "", " , ", ",,", "\n", " " }

-- Any record: vanilla pieces mixed with every kind of breakage.
local function anything(r)
  local parts = { r.pick({ "{", "{", "{", "{ ", " {", "" }) }
  for i = 1, r.int(0, 5) do
    if i > 1 or r.chance(0.3) then
      parts[#parts + 1] = r.pick(JOINS)
    end
    parts[#parts + 1] = r.pick(KEYS)
    parts[#parts + 1] = r.pick(SEPS)
    local kind = r.int(1, 12)
    if kind <= 4 then
      parts[#parts + 1] = plain(r)
    elseif kind <= 6 then
      parts[#parts + 1] = triple(r)
    elseif kind <= 9 then
      parts[#parts + 1] = word(r)
    elseif kind == 10 then
      parts[#parts + 1] = r.pick({ "[1]", "{A=1}", "[", "{" })
    elseif kind == 11 then
      parts[#parts + 1] = '"' .. run_of(r, TEXT_BYTES, 4)
    else
      parts[#parts + 1] = run_of(r, TEXT_BYTES, r.int(1, 3))
    end
  end
  parts[#parts + 1] = r.pick({ "}", "}", "}", " }", ",}", "", "} x", "}}" })
  return table.concat(parts)
end

-- The scan written plainly, one byte at a time.
local function reference_scan(text)
  local t = text:find("Texts", 1, true)
  if not t then
    return nil
  end
  local open = text:find("[", t + 5, true)
  if not open then
    return nil
  end
  local spans, depth, start, i = {}, 0, nil, open + 1
  while i <= #text do
    local c = text:sub(i, i)
    if c == '"' then
      if text:sub(i, i + 2) == '"""' then
        local q = text:find('"""', i + 3, true)
        if not q then
          return nil
        end
        i = q + 3
        while text:sub(i, i) == '"' do
          i = i + 1
        end
      else
        local q = text:find('"', i + 1, true)
        if not q then
          return nil
        end
        i = q + 1
      end
    else
      if c == "{" or c == "[" then
        if depth == 0 and c == "{" then
          start = i
        end
        depth = depth + 1
      elseif c == "}" or c == "]" then
        if depth == 0 then
          if c == "}" then
            return nil
          end
          return open, spans, i
        end
        depth = depth - 1
        if depth == 0 and start then
          spans[#spans + 1] = start
          spans[#spans + 1] = i
          start = nil
        end
      end
      i = i + 1
    end
  end
  return nil
end

local function random_file(r)
  local pieces = {
    r.pick({
      '{lang="en",Texts=[',
      "\239\187\191/* x */\n{ lang = en\n Texts = [\n",
      "{Texts=[",
      "{lang=en,Texts=",
    }),
  }
  for i = 1, r.int(0, 8) do
    if i > 1 then
      pieces[#pieces + 1] = r.pick({ ",", ",", "\n", ", ", "/* c */", "", " w " })
    end
    pieces[#pieces + 1] = r.pick({ vanilla, vanilla, near_vanilla, anything })(r)
  end
  pieces[#pieces + 1] = r.pick({ "]}", "\n]\n}\n", "]", "}", "" })
  local text = table.concat(pieces)
  -- A few byte-level mutations on some files.
  if r.chance(0.3) then
    for _ = 1, r.int(1, 3) do
      local at = r.int(1, #text + 1)
      text = text:sub(1, at - 1) .. r.pick({ '"', "{", "}", "[", "]", "", "=" }) .. text:sub(at + 1)
    end
  end
  return text
end

describe("text repair properties", function()
  local L = loader_rig.text()
  local N = 12000

  it(
    "passes a record unchanged on the fast path only where the field walk keeps it unchanged",
    function()
      local r = rng(20240601)
      local fast_taken = 0
      for i = 1, N do
        local rec = ({ vanilla, near_vanilla, anything })[i % 3 + 1](r)
        local slow_out, slow_reason = L._text_fix_record_slow(rec)
        if L._text_fast_ok(rec) then
          fast_taken = fast_taken + 1
          assert.equal(rec, slow_out, "fast path kept a record the walk does not keep: " .. rec)
          assert.is_nil(slow_reason)
        end
        local out, reason = L.text_fix_record(rec)
        assert.equal(slow_out, out, rec)
        assert.equal(slow_reason, reason, rec)
      end
      assert.is_true(fast_taken >= N / 3)
    end
  )

  it("takes the fast path for every vanilla record", function()
    local r = rng(7)
    for _ = 1, N do
      local rec = vanilla(r)
      assert.is_true(L._text_fast_ok(rec), rec)
      assert.equal(rec, (L._text_fix_record_slow(rec)))
    end
  end)

  it("scans like the plain byte-at-a-time scan", function()
    local r = rng(99)
    for _ = 1, N / 4 do
      local text = random_file(r)
      local open, spans, close = L.text_scan(text)
      local ropen, rspans, rclose = reference_scan(text)
      assert.equal(ropen, open, text)
      assert.equal(rclose, close, text)
      assert.same(rspans, spans, text)
    end
  end)

  it("never raises, and a repaired file is kept as it is by a second pass", function()
    local r = rng(4242)
    local fake_L, fake = loader_rig.text()
    for _ = 1, N / 4 do
      local text = random_file(r)
      local ok, out = pcall(fake_L.text_fix_file, "P", text)
      assert.is_true(ok, tostring(out))
      assert.is_string(out)
      if fake_L.text_scan(text) then
        local open, spans = fake_L.text_scan(out)
        assert.is_number(open, out)
        for i = 1, #spans, 2 do
          local rec = out:sub(spans[i], spans[i + 1])
          assert.equal(rec, (fake_L._text_fix_record_slow(rec)), out)
        end
        local mark = #fake.lines
        assert.equal(out, fake_L.text_fix_file("P", out))
        for i = mark + 1, #fake.lines do
          assert.is_nil(fake.lines[i]:find("dropping record", 1, true), fake.lines[i])
          assert.is_nil(fake.lines[i]:find("record(s) kept", 1, true), fake.lines[i])
        end
      else
        assert.equal(text, out)
      end
    end
  end)

  it("survives arbitrary bytes in every entry point", function()
    local r = rng(31337)
    local BYTES = {
      '"',
      "{",
      "}",
      "[",
      "]",
      "=",
      ":",
      ",",
      " ",
      "I",
      "d",
      "T",
      "e",
      "x",
      "t",
      "s",
      "\0",
      "\255",
    }
    for _ = 1, N / 4 do
      local text = run_of(r, BYTES, r.int(0, 40))
      if r.chance(0.5) then
        text = "Texts[" .. text
      end
      assert.is_true(pcall(L.text_fix_record, text))
      assert.is_true(pcall(L.text_scan, text))
      assert.is_true(pcall(L.text_fix_file, "B", text))
      assert.is_true(pcall(L.text_value_end, text, r.int(-1, #text + 2)))
      assert.is_true(pcall(L.text_locale, text))
    end
  end)
end)
