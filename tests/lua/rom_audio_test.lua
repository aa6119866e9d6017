local rom_rig = require("tests.lua.support.rom_rig")

local BANK = "/mods/plugins_data/A-B/Content/Audio/Desktop/Music.bank"
local DESKTOP = "/content/Audio/Desktop/Music.bank"
local METAL = "/content/Shaders/Metal/bin/Music.bank"

-- A native bank loader that records the stems it is asked for; `fail` maps a stem to a reason.
local function build(opts)
  opts = opts or {}
  local ctx, fake = rom_rig.api({ "audio" }, { files = opts.files })
  local loaded = {}
  if opts.loader ~= false then
    fake.native.load_bank = function(stem)
      loaded[#loaded + 1] = stem
      local reason = opts.fail and opts.fail[stem]
      if reason then
        return false, reason
      end
      return true
    end
  end
  return ctx.rom.audio, fake, loaded
end

describe("rom.audio", function()
  it("pins the bank under both bank directories and loads it by stem", function()
    local audio, fake, loaded = build({ files = { [BANK] = "bank" } })
    local from = #fake.lines + 1
    assert.is_true(audio.load_bank(BANK))
    assert.are.same({ [DESKTOP] = BANK, [METAL] = BANK }, fake.redirects)
    assert.are.same({ "Music" }, loaded)
    assert.are.same({ BANK }, audio._banks)
    assert.are.same({ "[info] audio.load_bank: Music" }, fake.log_since(from))
  end)

  it("pins a bank once for the path with and without the extension", function()
    local audio, fake, loaded = build({ files = { [BANK] = "bank" } })
    local bare = BANK:gsub("%.bank$", "")
    local probes = fake.calls.exists or 0
    assert.is_true(audio.load_bank(BANK))
    assert.is_true(audio.load_bank(bare))
    assert.is_true(audio.load_bank(BANK))
    assert.are.equal(2, fake.calls.redirect_add)
    assert.are.equal(probes + 1, fake.calls.exists)
    assert.are.same({ [DESKTOP] = BANK, [METAL] = BANK }, fake.redirects)
    assert.are.same({ "Music", "Music", "Music" }, loaded)
    assert.are.same({ BANK, bare, BANK }, audio._banks)
  end)

  it("pins nothing for a missing file, still loads the stem, and tests again next time", function()
    local audio, fake, loaded = build()
    assert.is_true(audio.load_bank(BANK))
    assert.are.same({}, fake.redirects)
    assert.is_nil(fake.calls.redirect_add)
    assert.are.same({ "Music" }, loaded)
    fake.files[BANK] = "bank"
    assert.is_true(audio.load_bank(BANK))
    assert.are.same({ [DESKTOP] = BANK, [METAL] = BANK }, fake.redirects)
  end)

  it("uses the stem of a backslash path and redirects to its normalised form", function()
    local audio, fake, loaded = build({ files = { [BANK] = "bank" } })
    local given = "\\mods\\plugins_data\\A-B\\Content\\\\Audio\\Desktop\\Music.bank"
    assert.is_true(audio.load_bank(given))
    assert.are.same({ "Music" }, loaded)
    assert.are.same({ [DESKTOP] = BANK, [METAL] = BANK }, fake.redirects)
    assert.are.same({ given }, audio._banks)
  end)

  it("logs a refused redirect and goes on loading", function()
    local audio, fake, loaded = build({ files = { [BANK] = "bank" } })
    fake.redirects[DESKTOP] = "/elsewhere/Music.bank"
    local from = #fake.lines + 1
    assert.is_true(audio.load_bank(BANK))
    assert.are.equal(BANK, fake.redirects[METAL])
    assert.are.equal("/elsewhere/Music.bank", fake.redirects[DESKTOP])
    assert.are.same({
      "[warn] audio.load_bank: redirect "
        .. DESKTOP
        .. " -> "
        .. BANK
        .. " refused: already redirected to /elsewhere/Music.bank",
      "[info] audio.load_bank: Music",
    }, fake.log_since(from))
    assert.are.same({ "Music" }, loaded)
  end)

  it("reports the host loader's failure", function()
    local audio, fake = build({ files = { [BANK] = "bank" }, fail = { Music = "no such bank" } })
    local from = #fake.lines + 1
    assert.is_false(audio.load_bank(BANK))
    assert.are.same({ "[warn] audio.load_bank(Music): no such bank" }, fake.log_since(from))
    -- The pin stays: the file is there and the host may load the bank on a later call.
    assert.are.equal(BANK, fake.redirects[DESKTOP])
  end)

  it("refuses an empty bank name", function()
    local audio, fake, loaded = build()
    local from = #fake.lines + 1
    assert.is_false(audio.load_bank("/mods/plugins_data/A-B/Content/Audio/"))
    assert.is_false(audio.load_bank(".bank"))
    assert.are.same({
      "[warn] audio.load_bank: empty bank name from /mods/plugins_data/A-B/Content/Audio/",
      "[warn] audio.load_bank: empty bank name from .bank",
    }, fake.log_since(from))
    assert.are.same({}, loaded)
    assert.are.equal(2, #audio._banks)
  end)

  it("does not pin or load when the native loader is absent", function()
    local audio, fake = build({ files = { [BANK] = "bank" }, loader = false })
    local from = #fake.lines + 1
    assert.is_false(audio.load_bank(BANK))
    assert.are.same({
      "[warn] audio.load_bank: Q2Mods.load_bank absent (stale libquorvale2_boot.so?) -- not "
        .. "loading Music",
    }, fake.log_since(from))
    assert.are.same({}, fake.redirects)
    assert.are.same({ BANK }, audio._banks)
  end)

  it("loads without pinning when the native redirect table is absent", function()
    local audio, fake, loaded = build({ files = { [BANK] = "bank" } })
    fake.native.redirect_add = nil
    assert.is_true(audio.load_bank(BANK))
    assert.are.same({}, fake.redirects)
    assert.are.same({ "Music" }, loaded)
  end)

  it("unload_bank returns true and changes nothing", function()
    local audio, fake, loaded = build({ files = { [BANK] = "bank" } })
    local lines = #fake.lines
    assert.is_true(audio.unload_bank("Music"))
    assert.are.same({}, audio._banks)
    assert.are.same({}, loaded)
    assert.are.same({}, fake.redirects)
    assert.are.equal(lines, #fake.lines)
  end)
end)
