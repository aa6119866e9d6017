local rom_rig = require("tests.lua.support.rom_rig")

local function build(opts)
  local ctx, fake = rom_rig.api({ "data" }, opts)
  return ctx.rom.data, fake, ctx
end

describe("rom.data", function()
  describe("read hooks", function()
    it("records { fn, filter } pairs in registration order, filters as given", function()
      local data = build()
      local function a(_, text)
        return text .. "a"
      end
      local function b(_, text)
        return text .. "b"
      end
      local function c(_, text)
        return text
      end
      assert.is_nil(data.on_sjson_read_as_string(a, "/content/Game/Units/Enemies.sjson"))
      data.on_sjson_read_as_string(b, "C:\\content\\Game\\Text\\en\\HelpText.en.sjson")
      data.on_sjson_read_as_string(c)
      assert.are.equal(3, #data._sjson_read)
      assert.are.same({ fn = a, filter = "/content/Game/Units/Enemies.sjson" }, data._sjson_read[1])
      assert.are.same(
        { fn = b, filter = "C:\\content\\Game\\Text\\en\\HelpText.en.sjson" },
        data._sjson_read[2]
      )
      assert.are.equal(c, data._sjson_read[3].fn)
      assert.is_nil(data._sjson_read[3].filter)
      -- The bake's call shape: nothing first, the whole text second, the new text returned.
      local text = "{}"
      for _, hook in ipairs({ data._sjson_read[1], data._sjson_read[2] }) do
        text = hook.fn(nil, text)
      end
      assert.are.equal("{}ab", text)
    end)

    it("does not run a hook when it is recorded", function()
      local data = build()
      local ran = false
      data.on_sjson_read_as_string(function()
        ran = true
      end, "/content/Game/x.sjson")
      assert.is_false(ran)
    end)
  end)

  describe("registrations", function()
    local sjson_cases = {
      {
        "/mods/plugins_data/A-B/Brennic-SJSON/Units/X.sjson",
        "/content/Game/Units/X.sjson",
      },
      {
        "\\mods\\plugins_data\\A-B\\Brennic-SJSON\\Text\\en\\T.sjson",
        "/content/Game/Text/en/T.sjson",
      },
      {
        "/m/Brennic-SJSON/a/Brennic-SJSON/b.sjson",
        "/content/Game/a/Brennic-SJSON/b.sjson",
      },
    }
    for _, case in ipairs(sjson_cases) do
      it("register_sjson_file maps " .. case[1], function()
        local data = build()
        assert.is_true(data.register_sjson_file(case[1]))
        assert.are.same({ { engine = case[2], path = case[1] } }, data._sjson_files)
      end)
    end

    it("register_sjson_file refuses a path outside Brennic-SJSON", function()
      local data, fake = build()
      local from = #fake.lines + 1
      assert.is_false(data.register_sjson_file("/mods/plugins_data/A-B/Other/X.sjson"))
      assert.is_false(data.register_sjson_file("Brennic-SJSON/X.sjson"))
      assert.are.same({
        "[warn] register_sjson_file: not under Brennic-SJSON/, ignored: "
          .. "/mods/plugins_data/A-B/Other/X.sjson",
        "[warn] register_sjson_file: not under Brennic-SJSON/, ignored: Brennic-SJSON/X.sjson",
      }, fake.log_since(from))
      assert.are.same({}, data._sjson_files)
    end)

    local plugin_cases = {
      { "/mods/plugins/A-B/Content/Audio/x.bank", "/content/Audio/x.bank" },
      { "\\mods\\plugins\\A-B\\Content\\Maps\\m.map", "/content/Maps/m.map" },
      { "/mods/plugins/A-B/Content/Game/Content/y.txt", "/content/Game/Content/y.txt" },
    }
    for _, case in ipairs(plugin_cases) do
      it("register_plugin_file maps " .. case[1], function()
        local data = build()
        assert.is_true(data.register_plugin_file("name", case[1]))
        assert.are.same({ { name = "name", engine = case[2], path = case[1] } }, data._plugin_files)
      end)
    end

    it("register_plugin_file refuses a path outside a Content directory", function()
      local data, fake = build()
      local from = #fake.lines + 1
      assert.is_false(data.register_plugin_file("n", "/mods/plugins/A-B/content/x.txt"))
      assert.are.same({
        "[warn] register_plugin_file: not under a mod Content/, ignored: "
          .. "/mods/plugins/A-B/content/x.txt",
      }, fake.log_since(from))
      assert.are.same({}, data._plugin_files)
    end)
  end)

  describe("hash identifiers", function()
    local cases = {
      { "", 5381 },
      { "a", 177670 },
      { "abc", 193485963 },
      { "BiomeF", 2843625015 },
      { 12, 5861576 },
    }
    for _, case in ipairs(cases) do
      it("hashes " .. tostring(case[1]) .. " to " .. case[2], function()
        local data = build()
        local id = data.get_hash_guid_from_string(case[1])
        assert.are.equal(case[2], id)
        assert.are.equal(tostring(case[1]), data._hash_names[id])
      end)
    end

    it("stays a whole number below 2^32 for long texts", function()
      local data = build()
      local id = data.get_hash_guid_from_string(string.rep("\255", 1000))
      assert.are.equal(math.floor(id), id)
      assert.is_true(id >= 0 and id < 4294967296)
    end)

    it("logs a collision and keeps the newer text", function()
      local data, fake = build()
      -- Two-letter texts collide when the first byte rises by one and the second falls by 33.
      local first = data.get_hash_guid_from_string("AZ")
      local from = #fake.lines + 1
      assert.are.equal(first, data.get_hash_guid_from_string("AZ"))
      assert.are.same({}, fake.log_since(from))
      local second = data.get_hash_guid_from_string("B9")
      assert.are.equal(first, second)
      assert.are.same({
        "[error] get_hash_guid_from_string: COLLISION "
          .. string.format("%.0f", first)
          .. ' -> "AZ" and "B9"; the package override for one of them will be wrong',
      }, fake.log_since(from))
      assert.are.equal("B9", data._hash_names[first])
    end)

    it("quotes collision texts with the format function's quoting", function()
      local data, fake = build()
      data.get_hash_guid_from_string('x"Z')
      data.get_hash_guid_from_string("x#9")
      assert.are.equal(
        '[error] get_hash_guid_from_string: COLLISION 193508889 -> "x\\"Z" and "x#9";'
          .. " the package override for one of them will be wrong",
        fake.find_line("COLLISION")
      )
    end)
  end)

  describe("package override sets", function()
    it("maps identifiers to names, drops unknown entries and replaces earlier sets", function()
      local data, fake = build()
      local h = data.get_hash_guid_from_string
      local set, a, b = h("BiomeF"), h("BiomeF_Extra"), h("Shared")
      local list = { a, 12345, b }
      local from = #fake.lines + 1
      assert.is_true(data.load_package_overrides_set(set, list))
      assert.are.equal(list, data._package_overrides[set])
      assert.are.same({ "BiomeF_Extra", "Shared" }, data._package_override_names.BiomeF)
      assert.are.same({
        "[warn] load_package_overrides_set(BiomeF): entry 12345 has no known name -- dropped",
        "[info] package override: BiomeF -> { BiomeF_Extra, Shared }",
      }, fake.log_since(from))

      assert.is_true(data.load_package_overrides_set(set, { set }))
      assert.are.same({ "BiomeF" }, data._package_override_names.BiomeF)
    end)

    it("accepts a nil list as an empty replacement", function()
      local data, fake = build()
      local set = data.get_hash_guid_from_string("Gone")
      assert.is_true(data.load_package_overrides_set(set, nil))
      assert.are.same({}, data._package_override_names.Gone)
      assert.is_true(fake.has_line("[info] package override: Gone -> {  }"))
    end)

    it("refuses an identifier that was never produced but records the raw list", function()
      local data, fake = build()
      local list = { 1, 2 }
      local from = #fake.lines + 1
      assert.is_false(data.load_package_overrides_set(4242, list))
      assert.are.equal(list, data._package_overrides[4242])
      assert.are.same({}, data._package_override_names)
      assert.are.same({
        "[warn] load_package_overrides_set: id 4242 was never produced by "
          .. "get_hash_guid_from_string -- ignored",
      }, fake.log_since(from))
    end)

    it("refuses a nil identifier without raising", function()
      local data = build()
      assert.is_false(data.load_package_overrides_set(nil, {}))
      assert.are.same({}, data._package_overrides)
    end)
  end)

  describe("mod_sjson_source", function()
    local GEN_A = "/mods/plugins_data/A-A/Brennic-SJSON/Units/New.sjson"
    local GEN_B = "/mods/plugins_data/B-B/Brennic-SJSON/Units/New.sjson"

    it("returns the first plugin's generated file in the given order", function()
      local data = build({ files = { [GEN_A] = "a", [GEN_B] = "b" } })
      local guids = { "Z-Z", "B-B", "A-A" }
      assert.are.equal(GEN_B, data.mod_sjson_source("/content/Game/Units/New.sjson", guids))
      assert.are.equal(GEN_B, data.mod_sjson_source("\\content\\Game\\Units\\New.sjson", guids))
      assert.are.equal(GEN_A, data.mod_sjson_source("/content/Game/Units/New.sjson", { "A-A" }))
    end)

    it("returns nil outside the content's Game directory or when no plugin has the file", function()
      local data = build({ files = { [GEN_A] = "a" } })
      assert.is_nil(data.mod_sjson_source("/other/Game/Units/New.sjson", { "A-A" }))
      assert.is_nil(data.mod_sjson_source("/content/Units/New.sjson", { "A-A" }))
      assert.is_nil(data.mod_sjson_source("/content/Game/Units/Missing.sjson", { "A-A" }))
      assert.is_nil(data.mod_sjson_source("/content/Game/Units/New.sjson", {}))
      assert.is_nil(data.mod_sjson_source(nil, { "A-A" }))
    end)
  end)
end)
