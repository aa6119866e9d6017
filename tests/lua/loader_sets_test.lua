local support = require("tests.lua.support.loader_rig")
local fake_native = require("tests.lua.support.fake_native")

local pinned = support.pinned()
local G = support.guid

local function optional_guids()
  local out = {}
  for _, row in ipairs(pinned.rows) do
    if row.optional then
      out[#out + 1] = row.guid
    end
  end
  return out
end

local function guids(order)
  local out = {}
  for _, row in ipairs(order) do
    out[#out + 1] = row.guid
  end
  return out
end

local function base_guids()
  local out = {}
  for _, row in ipairs(pinned.rows) do
    if not row.optional then
      out[#out + 1] = row.guid
    end
  end
  return out
end

describe("pinned set", function()
  it("holds the seven base rows first, in dependency order, at their pinned versions", function()
    local expected = {
      { "env", "1.2.0" },
      { "env_alias", "1.2.0" },
      { "config", "2.1.1" },
      { "sjson", "1.0.1" },
      { "import_events", "1.0.2" },
      { "modfile", "1.1.0" },
      { "modutil", "4.0.1" },
    }
    for i, want in ipairs(expected) do
      local row = pinned.rows[i]
      assert.are.same({ want[1], want[2] }, { row.kind, row.version })
      assert.is_nil(row.optional)
    end
    assert.are.equal("Brennic-SJSON", G("sjson"))
    assert.are.same({ "reward_api", "2.1.0", true }, {
      pinned.rows[8].kind,
      pinned.rows[8].version,
      pinned.rows[8].optional,
    })
    for i = 8, #pinned.rows do
      assert.is_true(pinned.rows[i].optional)
    end
  end)

  it("puts every optional row after its dependencies", function()
    local pos, seen = {}, {}
    for i, row in ipairs(pinned.rows) do
      pos[row.kind] = i
      assert.is_nil(seen[row.guid], "duplicate guid " .. row.guid)
      seen[row.guid] = true
      assert.is_truthy(row.guid:match("^[^-]+%-.+$"), row.guid)
      assert.is_truthy(row.version:match("^%d+%.%d+%.%d+$"), row.version)
    end
    local after = {
      keepsake_port = { "reward_api", "keepsake_ext", "sjson" },
      prequel = {
        "modutil",
        "reward_api",
        "keepsake_ext",
        "keepsake_port",
        "cosmetics",
        "soundtrack",
      },
      cards = { "prequel" },
    }
    for kind, deps in pairs(after) do
      for _, dep in ipairs(deps) do
        assert.is_true(pos[kind] > pos[dep], kind .. " must follow " .. dep)
      end
    end
    assert.are.equal("1.4.6", pinned.rows[pos.soundtrack].version)
    for _, kind in ipairs({ "duo_rewards", "duo_rewards_extra", "incantations", "favours" }) do
      assert.is_truthy(pos[kind], kind)
    end
  end)

  it("names the prequel-content plugin by the prequel profile's guid", function()
    local profile = fake_native.repo_data("mods/runtime/prequel_profile.lua")
    assert.are.equal(profile.guid, G("prequel"))
    assert.are.equal("Tallisk-DualScreen", pinned.companion_guid)
  end)
end)

describe("read_enabled_set", function()
  local reward = G("reward_api")
  local padded = reward .. "\n#"
  padded = padded .. string.rep("x", 65536 - #padded)

  local cases = {
    { "missing file", nil, nil, "is missing or unreadable" },
    { "empty file", "", {}, 0 },
    { "exactly 65536 bytes", padded, { [reward] = true }, 1 },
    { "one byte more", padded .. "x", nil, "is unreasonably large (65537 B)" },
    { "a NUL byte", "A-B\n\0\n", nil, "contains NUL bytes" },
    {
      "comments and blanks",
      "  A-B   # enable this\n# only a comment\n   \n\t\nC-D#x\n",
      { ["A-B"] = true, ["C-D"] = true },
      2,
    },
    { "LF ends", "A-B\nC-D\n", { ["A-B"] = true, ["C-D"] = true }, 2 },
    { "CRLF ends", "A-B\r\nC-D\r\n", { ["A-B"] = true, ["C-D"] = true }, 2 },
    { "CR ends", "A-B\rC-D", { ["A-B"] = true, ["C-D"] = true }, 2 },
    { "a guid twice", "A-B\nA-B\n", { ["A-B"] = true }, 2 },
    {
      "a leading byte-order mark",
      "\239\187\191A-B\r\nC-D\n",
      { ["A-B"] = true, ["C-D"] = true },
      2,
    },
  }
  for _, case in ipairs(cases) do
    it(case[1], function()
      local w = support.build({ enabled = case[2] })
      local set, second = w.L.read_enabled_set()
      assert.are.same(case[3], set)
      assert.are.same(case[4], second)
    end)
  end

  it("reads the file below the mods root, found through the path helpers", function()
    local w = support.build({ enabled = "A-B\n" })
    assert.are.equal("enabled-mods.txt", w.L.ENABLED_FILE)
    w.fake.files["/mods/enabled-mods.txt"] = nil
    w.fake.files["/other/enabled-mods.txt"] = "A-B\n"
    w.rom.paths.Ship = "/other"
    assert.are.same({ ["A-B"] = true }, (w.L.read_enabled_set()))
  end)
end)

describe("apply_enabled_set", function()
  local all_off = "[info]   off: " .. table.concat(optional_guids(), ", ")

  local function apply(enabled)
    local w = support.build({ enabled = enabled })
    local from = #w.fake.lines + 1
    local order = w.L.apply_enabled_set()
    assert.are.equal(w.L._state.ORDER, order)
    return w, w.fake.log_since(from)
  end

  it("an empty file loads the base rows only", function()
    local w, lines = apply("")
    assert.are.same({
      "[info] mods: enabled-mods.txt lists 0 guid(s)",
      "[info] mods: enabled set -- 7 base + 0 optional on, 11 optional off",
      all_off,
    }, lines)
    assert.are.same(base_guids(), guids(w.L._state.ORDER))
  end)

  local refused = {
    { nil, "is missing or unreadable" },
    { string.rep("#", 65537), "is unreasonably large (65537 B)" },
    { G("reward_api") .. "\n\0", "contains NUL bytes" },
  }
  for _, case in ipairs(refused) do
    it("a refused file (" .. case[2] .. ") loads the base rows only", function()
      local w, lines = apply(case[1])
      assert.are.same({
        "[warn] mods: enabled-mods.txt " .. case[2] .. " -- loading the base plugins only",
        "[info] mods: enabled set -- 7 base + 0 optional on, 11 optional off",
        all_off,
      }, lines)
      assert.are.same(base_guids(), guids(w.L._state.ORDER))
    end)
  end

  it("switches optional rows on in pinned order, whatever the file's order", function()
    local text = G("cards") .. "\n" .. G("reward_api") .. "  # rewards\n"
    local w, lines = apply(text)
    local off = {}
    for _, guid in ipairs(optional_guids()) do
      if guid ~= G("cards") and guid ~= G("reward_api") then
        off[#off + 1] = guid
      end
    end
    assert.are.same({
      "[info] mods: enabled-mods.txt lists 2 guid(s)",
      "[info] mods: enabled set -- 7 base + 2 optional on, 9 optional off",
      "[info]   on:  " .. G("reward_api") .. ", " .. G("cards"),
      "[info]   off: " .. table.concat(off, ", "),
    }, lines)
    local expect = base_guids()
    expect[#expect + 1] = G("reward_api")
    expect[#expect + 1] = G("cards")
    assert.are.same(expect, guids(w.L._state.ORDER))
    -- the same row objects as the literal
    assert.are.equal(w.L.ORDER_ALL[8], w.L._state.ORDER[8])
  end)

  it("warns about unknown guids once each, in byte order, and loads none of them", function()
    local text = table.concat({
      "zeta-X",
      "Alpha-Y",
      string.lower(G("reward_api")),
      "alpha-Z",
      "zeta-X",
      G("env"),
      "Tallisk-DualScreen",
    }, "\n")
    local w, lines = apply(text)
    assert.are.same({
      "[info] mods: enabled-mods.txt lists 7 guid(s)",
      "[warn] mods: unknown guid in enabled-mods.txt, ignored: Alpha-Y",
      "[warn] mods: unknown guid in enabled-mods.txt, ignored: alpha-Z",
      "[warn] mods: unknown guid in enabled-mods.txt, ignored: " .. string.lower(G("reward_api")),
      "[warn] mods: unknown guid in enabled-mods.txt, ignored: zeta-X",
      "[info] mods: enabled set -- 7 base + 0 optional on, 11 optional off",
      all_off,
    }, lines)
    assert.are.same(base_guids(), guids(w.L._state.ORDER))
  end)

  it("accepts the companion switch and base guids silently", function()
    local _, lines = apply("Tallisk-DualScreen\n" .. G("sjson") .. "\n")
    assert.are.same({
      "[info] mods: enabled-mods.txt lists 2 guid(s)",
      "[info] mods: enabled set -- 7 base + 0 optional on, 11 optional off",
      all_off,
    }, lines)
  end)

  it("rebuilds from the literal when called twice", function()
    local w = apply(G("cosmetics") .. "\n")
    local first = w.L._state.ORDER
    local second = w.L.apply_enabled_set()
    assert.are_not.equal(first, second)
    assert.are.equal(#first, #second)
    for i = 1, #first do
      assert.are.equal(first[i], second[i])
    end
    assert.are.equal(#pinned.rows, #w.L.ORDER_ALL)
  end)
end)

describe("is_enabled", function()
  it("holds every pinned row before the filter, then the filtered rows only", function()
    local w = support.build({ enabled = G("prequel") .. "\n" })
    for _, row in ipairs(pinned.rows) do
      assert.is_true(w.L.is_enabled(row.guid), row.guid)
    end
    w.L.apply_enabled_set()
    local cases = {
      { G("env"), true },
      { G("modutil"), true },
      { G("prequel"), true }, -- enabled, even though nothing is staged
      { G("cosmetics"), false },
      { "Tallisk-DualScreen", false },
      { string.upper(G("env")), false },
    }
    for _, case in ipairs(cases) do
      assert.are.equal(case[2], w.L.is_enabled(case[1]), case[1])
    end
  end)

  it("answers for the order the state holds now, and never for nil", function()
    local w = support.build({ enabled = "" })
    assert.is_true(w.L.is_enabled(G("env")))
    w.L._state.ORDER = { { guid = "Only-One" } }
    assert.is_true(w.L.is_enabled("Only-One"))
    assert.is_false(w.L.is_enabled(G("env")))
    assert.is_false(w.L.is_enabled(nil))
  end)
end)
