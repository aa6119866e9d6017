local hh = require("tests.lua.support.mapsweep_rig")

local DUO = "Pellam-DuoRewards"
local WRAP_LINE = "DUO wrap: FireProjectile=function/Lua (control: CreateAnimation=function/C, "
  .. "CreateLoot=function/Lua, SetupMapState=nil)"

local run = hh.routine

-- Traits registered under `guid`: n of them, named guid-Boon01.. ; `extra` merged in.
local function traits(guid, n, extra)
  local t = {}
  for i = 1, n do
    t[string.format("%s-Boon%02d", guid, i)] = { Icon = "icon" .. i, Name = "Boon " .. i }
  end
  for k, v in pairs(extra or {}) do
    t[k] = v
  end
  return t
end

describe("mapsweep: duo probe", function()
  local function duo_host(trait_table)
    return function(G)
      G.TraitData = trait_table
      G.FireProjectile = function() end
      G.CreateAnimation = print
      G.LoadPackages = function(args)
        if args.Name:find("Frames$") then
          error("no such package", 0)
        end
      end
      G.AddPlayerInvulnerable = function() end
      G.CreateLoot = function(args)
        G.loot = { Name = args.Name, ObjectId = 77, StackOnly = true }
        return G.loot
      end
      G.OpenUpgradeChoiceMenu = function() end
    end
  end

  it("lists twelve of more than twelve boons and forces the first three onto the menu", function()
    local t = traits(DUO, 14)
    t[DUO .. "-Boon02"].RarityLevels = { Heroic = {} }
    -- Of several rarities, the common one when defined, else the first in byte order: the
    -- same run logs the same line whatever the table's walk order.
    t[DUO .. "-Boon01"].RarityLevels = { Rare = {}, Common = {}, Epic = {}, Legendary = {} }
    t[DUO .. "-Boon03"].RarityLevels =
      { Rare = {}, Legendary = {}, Epic = {}, Heroic = {}, Duo = {} }
    local h, lines = run("duo_probe", { args = { DUO }, setup = duo_host(t) })
    assert.equal("DUO probe: guid=" .. DUO, lines[1])
    assert.equal(WRAP_LINE, lines[2])
    assert.same(
      { "DUO wrap: FireProjectile(DuoSpark) ok=true" },
      hh.grep(h, "^DUO wrap: FireProjectile%(")
    )
    assert.same({ 'DUO traits: 14 registered under "' .. DUO .. '-"' }, hh.grep(h, "^DUO traits"))
    local listed = hh.grep(h, "^DUO trait ")
    assert.equal(12, #listed)
    assert.equal("DUO trait  1: " .. DUO .. "-Boon01 icon=icon1 name=Boon 1", listed[1])
    assert.equal("DUO trait 12: " .. DUO .. "-Boon12 icon=icon12 name=Boon 12", listed[12])
    assert.same({
      "DUO LoadPackages " .. DUO .. "Icons ok=true",
      "DUO LoadPackages " .. DUO .. "Frames ok=false err=no such package",
    }, hh.grep(h, "^DUO LoadPackages"))
    assert.same({ "DUO CreateLoot ZephraUpgrade ok=true id=77" }, hh.grep(h, "^DUO CreateLoot"))
    assert.same({
      "DUO option 1: " .. DUO .. "-Boon01 rarity=Common",
      "DUO option 2: " .. DUO .. "-Boon02 rarity=Heroic",
      "DUO option 3: " .. DUO .. "-Boon03 rarity=Duo",
      "DUO forcing 3 option(s) onto the ZephraUpgrade menu",
    }, hh.grep(h, "^DUO [of][po][tr]"))
    assert.same(
      { ItemName = DUO .. "-Boon02", Type = "Trait", Rarity = "Heroic" },
      h.G.loot.UpgradeOptions[2]
    )
    assert.is_nil(h.G.loot.StackOnly)
    assert.same(
      { "DUO menu closed ok=true", "DUO menu is up -- screencap-ready for the next 20s" },
      hh.grep(h, "^DUO menu")
    )
  end)

  it("stops at the count for a plugin that registered nothing: no packages, no loot", function()
    local h, lines = run("duo_probe", {
      args = { "Ivesta-DuoRewardsExtra" },
      setup = duo_host(traits(DUO, 2)),
    })
    assert.same({
      "DUO probe: guid=Ivesta-DuoRewardsExtra",
      WRAP_LINE,
      "DUO wrap: FireProjectile(DuoSpark) ok=true",
      'DUO traits: 0 registered under "Ivesta-DuoRewardsExtra-"',
      "DUO: nothing registered -- the mod did not load or RewardApi.RegisterBoon failed",
    }, lines)
    assert.is_nil(h.G.loot)
  end)

  it("skips the binding call without a hero and tells a callable table from a function", function()
    local h = hh.new({
      setup = function(G)
        G.FireProjectile = setmetatable({}, { __call = function() end })
      end,
    })
    h.G.CurrentRun = { CurrentRoom = { Name = "Atrium" } }
    h.G.StartThread(h.parts.duo_probe, DUO)
    h.run(10)
    assert.same({
      "DUO wrap: FireProjectile=table/__call (control: CreateAnimation=nil, CreateLoot=nil, SetupMapState=nil)",
      "DUO wrap: no hero or no binding -- call skipped",
    }, hh.grep(h, "^DUO wrap"))
  end)
end)

describe("mapsweep: text probe", function()
  -- A display-name query over `texts` that answers an unknown id with the id itself.
  local function text_host(trait_table, texts, extra)
    return function(G)
      G.TraitData = trait_table
      G.GetDisplayName = function(id)
        return texts[id] or id
      end
      if extra then
        extra(G)
      end
    end
  end

  local function canaries(numbers)
    local texts = {}
    for _, i in ipairs(numbers) do
      texts[string.format("Q2Canary%04d", i)] = "canary"
    end
    return texts
  end

  local function probe(setup)
    local h = hh.new({ setup = setup })
    h.parts.text_probe()
    return h, hh.grep(h, "^TEXT")
  end

  it("checks controls, per-prefix traits with samples and the incantations", function()
    local t = traits(DUO, 2, {
      Swift = {},
      Sturdy = {},
      ["Favour-Blessing"] = {},
      FavourGrace = {},
      ["Favour-Old"] = {},
      [3] = {},
    })
    local texts = { Swift = "Swift Step", [DUO .. "-Boon01"] = "Boon One", FavourGrace = "Grace" }
    local _, lines = probe(text_host(t, texts, function(G)
      G.WorldUpgradeData = { ["Favour-Moon"] = {}, ["Favour-Moon_Flavour"] = {} }
    end))
    assert.same({
      "TEXT probe: GetDisplayName=function, TraitData=table",
      "TEXT dead-hook: GrantFavourBonus=nil (control: CheckEncounterComplete=nil)",
      "TEXT: TraitData holds 8 keys, 3 of them vanilla-shaped",
      "TEXT control: 2 vanilla trait(s) resolved, 1 RAW",
      "TEXT   control FavourGrace -> Grace",
      "TEXT   control Sturdy -> Sturdy",
      "TEXT   control Swift -> Swift Step",
      "TEXT Pellam-DuoRewards-           2 trait(s): 1 resolved, 1 RAW (first miss: Pellam-DuoRewards-Boon02)",
      "TEXT   Pellam-DuoRewards-Boon01 -> Boon One",
      "TEXT   Pellam-DuoRewards-Boon02 -> Pellam-DuoRewards-Boon02",
      "TEXT Ivesta-DuoRewardsExtra-      0 trait(s): 0 resolved, 0 RAW",
      "TEXT Favour                       3 trait(s): 1 resolved, 2 RAW (first miss: Favour-Blessing)",
      "TEXT   Favour-Blessing -> Favour-Blessing",
      "TEXT   Favour-Old -> Favour-Old",
      "TEXT   FavourGrace -> Grace",
      "TEXT Flip                         0 trait(s): 0 resolved, 0 RAW",
      "TEXT Favour-                      2 incantation(s): 0 resolved, 2 RAW (first miss: Favour-Moon)",
      "TEXT   Favour-Moon -> Favour-Moon",
      "TEXT   Favour-Moon_Flavour -> Favour-Moon_Flavour",
    }, lines)
  end)

  it("writes canary lines only when some resolve", function()
    local all = {}
    for i = 1, 128 do
      all[i] = i
    end
    local CASES = {
      { what = "none", numbers = {}, lines = {} },
      {
        what = "some, with a run lost at the end and a hole",
        numbers = { 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 },
        lines = {
          "TEXT canary: 19/128 resolved, last resolving = #20",
          "TEXT canary misses: 3,21,22,23,24,25,26,27,28,29",
        },
      },
      {
        what = "all",
        numbers = all,
        lines = { "TEXT canary: 128/128 resolved, last resolving = #128", "TEXT canary misses: " },
      },
    }
    for _, case in ipairs(CASES) do
      local h = probe(text_host({}, canaries(case.numbers)))
      assert.same(case.lines, hh.grep(h, "^TEXT canary"), case.what)
    end
  end)

  it("counts 0 controls when every key holds a hyphen, and ends without a trait table", function()
    local _, lines = probe(text_host(traits(DUO, 1), {}))
    assert.same({
      "TEXT: TraitData holds 1 keys, 0 of them vanilla-shaped",
      "TEXT control: 0 vanilla trait(s) resolved, 0 RAW",
    }, { lines[3], lines[4] })
    assert.equal("TEXT: no WorldUpgradeData -- skipping the incantation sweep", lines[#lines])
    local _, none = probe()
    assert.same({
      "TEXT probe: GetDisplayName=nil, TraitData=nil",
      "TEXT dead-hook: GrantFavourBonus=nil (control: CheckEncounterComplete=nil)",
      "TEXT: no TraitData -- nothing to check",
    }, none)
  end)
end)

describe("mapsweep: card pricing report", function()
  local CASES = {
    { what = "no card table", cards = nil, lines = { "FLIP: no CardData -- skipping" } },
    {
      what = "no test card",
      cards = { FlipOther = { Flipped = true }, FlipMore = {} },
      lines = { "FLIP: 2 card(s), 1 flipped, but FlipFirstLight is absent -- mod not loaded?" },
    },
    {
      what = "prequel branch",
      cards = { FlipFirstLight = { ResourceCost = { QV1_Ember = 3, Keys = 1 } } },
      lines = {
        "FLIP: 1 card(s), 0 flipped; FlipFirstLight branch = pricing_quorvale.lua (prequel resources: QV1_Ember)",
        "FLIP:   FlipFirstLight.ResourceCost = {Keys, QV1_Ember}",
      },
    },
    {
      what = "base branch",
      cards = { FlipFirstLight = { ResourceCost = { Gemstones = 3 } } },
      lines = {
        "FLIP: 1 card(s), 0 flipped; FlipFirstLight branch = pricing_base.lua (vanilla resources)",
        "FLIP:   FlipFirstLight.ResourceCost = {Gemstones}",
      },
    },
    {
      what = "no cost",
      cards = { FlipFirstLight = {} },
      lines = {
        "FLIP: 1 card(s), 0 flipped; FlipFirstLight branch = UNKNOWN",
        "FLIP:   FlipFirstLight.ResourceCost = {}",
      },
    },
  }
  for _, case in ipairs(CASES) do
    it("reports " .. case.what, function()
      local h = hh.new({
        setup = function(G)
          G.CardData = case.cards
        end,
      })
      h.parts.pricing_report()
      assert.same(case.lines, hh.lines(h))
    end)
  end
end)

describe("mapsweep: card-screen probe", function()
  local function card_host(active, extra)
    return function(G)
      G.MapState = { ActiveObstacles = active }
      G.OpenCardScreen = function(altar, opts)
        G.opened = { altar, opts }
      end
      if extra then
        extra(G)
      end
    end
  end

  it("opens the screen from the altar found by its use text, and holds 25 s", function()
    local altar = { Name = "CardAltar01", ObjectId = 3300, UseText = "UseCardAltar" }
    local h, lines = run("card_screen_probe", {
      setup = card_host({
        [3300] = altar,
        [3301] = { Name = "Pedlar" },
        [3302] = { Name = "Pedlar" },
      }),
    })
    assert.same({
      "NPC: room=Atrium  3 active obstacle(s); Pedlar-named: Pedlar, Pedlar",
      "NPC:   CardAltar01, Pedlarx2",
      "FLIP: altar found, ObjectId=3300 Name=CardAltar01",
      "FLIP: OpenCardScreen ok=true -- holding 25 s for a screencap",
    }, lines)
    assert.same({ altar, {} }, h.G.opened)
    assert.equal(25, h.waits[#h.waits].seconds)
  end)

  it("falls back to the fixed object id and writes no found line", function()
    local altar = { Name = "Plinth" }
    local h, lines = run("card_screen_probe", {
      setup = card_host({ [589766] = altar }, function(G)
        G.LoadPackages = function() end
      end),
    })
    assert.same({
      "NPC: room=Atrium  1 active obstacle(s); Pedlar-named: NONE",
      "NPC:   Plinth",
      "FLIP LoadPackages Tamsin-CardsArt ok=true",
      "FLIP: altar found by ObjectId 589766 fallback",
      "FLIP: OpenCardScreen ok=true -- holding 25 s for a screencap",
    }, lines)
    assert.equal(altar, h.G.opened[1])
  end)

  it("ends without an altar or without an opener", function()
    local _, lines = run("card_screen_probe", { setup = card_host({}) })
    assert.same(
      "FLIP: no CardAltarObject in this room -- open the CardAltar screen from the Atrium, or arm this probe there",
      lines[#lines]
    )
    local _, no_opener = run("card_screen_probe", {
      setup = function(G)
        G.OpenCardScreen = "soon"
      end,
    })
    assert.same({
      "NPC: no MapState.ActiveObstacles -- not in a room",
      "FLIP: OpenCardScreen is string -- cannot open the CardAltar screen",
    }, no_opener)
  end)

  it("cuts the census at 900 bytes, also inside a name", function()
    local active = {}
    for i = 1, 100 do
      active[i] = { Name = string.format("Obstacle%03d", i) }
    end
    local h = run("card_screen_probe", { setup = card_host(active) })
    local census = hh.grep(h, "^NPC:   ")[1]
    assert.equal(900, #census - #"NPC:   ")
    -- "Obstacle001, " is 13 bytes: 69 whole items and 3 bytes of the 70th.
    assert.equal("Obs", census:sub(-3))
    assert.equal("Obstacle069, Obs", census:sub(-16))
  end)
end)
