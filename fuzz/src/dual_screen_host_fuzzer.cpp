// The companion over the stand-in host under arbitrary input. Each input decodes into a launch
// timeline (touches, bridge answers, map loads in either delivery order and in quick succession,
// room, trait and resource changes, title and save loads, mode taps and selects) and a plan of
// Lua values: for a few frames a bridge member answers one of them where the companion expects
// a table, a number, a string or a truth (after the stand-in's own answer was asked for, so the
// display still sees every call), is absent or is not a function, or a value goes straight to
// `dispatch`. The launch runs through q2host::run_host over a staged copy of the repository's
// mods root and example content and must keep the companion's rules
// (tests/reliability/companion_rules.hpp); `dispatch` must not raise.
//
// Only C++ coverage guides it (the host, its screen engine, the second display and the native
// bridge): the host's script state is made inside each launch, out of reach of a line hook.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "companion_rules.hpp"
#include "q2host/launch.hpp"
#include "q2host/options.hpp"
#include "q2host/timeline.hpp"
#include "temp_root.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 400;  // the last event's frame at most
constexpr int kEvents = 80;
constexpr int kDepth = 3;  // of generated Lua tables

const char* const kBridge[] = {
    "dualscreen_enabled",       "dualscreen_canvas",      "dualscreen_probe_ready",
    "dualscreen_ready",         "dualscreen_groups",      "dualscreen_content_ready",
    "dualscreen_content_epoch", "dualscreen_layout",      "dualscreen_poll",
    "dualscreen_clock",         "dualscreen_clear",       "dualscreen_update_begin",
    "dualscreen_update_end",    "dualscreen_update_abort"};

// The mods root (the companion alone enabled) and the content root, staged once per process.
const fs::path& tree() {
  static const fs::path* dir = [] {
    auto* path = new fs::path(fs::path(q2fuzz::temp_root()) / "tree");
    fs::create_directories(*path);
    fs::copy(fs::path(Q2FUZZ_REPO) / "mods", *path / "mods", fs::copy_options::recursive);
    for (const char* sub : {"plugins", "plugins_data", "config"}) {
      fs::create_directories(*path / "mods" / sub);
    }
    std::ofstream(*path / "mods" / "enabled-mods.txt") << "Tallisk-DualScreen\n";
    fs::copy(fs::path(Q2FUZZ_REPO) / "examples" / "content", *path / "content",
             fs::copy_options::recursive);
    return path;
  }();
  return *dir;
}

template <class T, std::size_t N>
const T& one(FuzzedDataProvider& in, const T (&list)[N]) {
  return list[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::string number(FuzzedDataProvider& in, int lo, int hi) {
  return std::to_string(in.ConsumeIntegralInRange<int>(lo, hi));
}

// A point on the display: mostly where the companion draws, else anywhere, the edges included.
std::string point(FuzzedDataProvider& in) {
  static const char* hot[] = {"152 1032", "457 1032", "762 1032", "1067 1032", "150 517",
                              "490 165",  "250 165",  "375 915",  "150 365",   "700 600"};
  if (in.ConsumeBool()) return one(in, hot);
  return number(in, -200, 4200) + " " + number(in, -200, 2400);
}

// Any Lua value, as an expression; tables shaped like gesture records and layouts now and then.
std::string lua_value(FuzzedDataProvider& in, int depth) {
  static const char* numbers[] = {"0/0", "1/0", "-1/0", "-0.0", "0.5",  "1e308",
                                  "-1",  "0",   "1",    "2",    "2^53", "-2^31"};
  static const char* words[] = {"'down'",      "'up'",     "'move'", "'cancel'", "'mode'",
                                "'menu'",      "'chrome'", "'none'", "'traits'", "'arcana'",
                                "'inventory'", "'gifts'",  "''",     "'\\0'",    "'\\255\\254'"};
  static const char* fields[] = {
      "kind",     "x",          "y",      "pointer_id", "zone",           "generation",      "mode",
      "revision", "background", "scaleX", "scaleY",     "menuBackground", "chromeBackground"};
  const int kind = in.ConsumeIntegralInRange<int>(0, depth > 0 ? 9 : 5);
  switch (kind) {
    case 0:
      return "nil";
    case 1:
      return in.ConsumeBool() ? "true" : "false";
    case 2:
      return number(in, -5, 100000);
    case 3:
      return one(in, numbers);
    case 4:
      return one(in, words);
    case 5: {
      std::string text = "'";
      for (const char c : in.ConsumeBytesAsString(in.ConsumeIntegralInRange<int>(0, 12))) {
        text += "\\" + std::to_string(static_cast<unsigned char>(c));
      }
      return text + "'";
    }
    case 6:
    case 7: {  // a record
      std::string out = "{";
      const int n = in.ConsumeIntegralInRange<int>(0, 7);
      for (int i = 0; i < n; ++i) {
        out += std::string(one(in, fields)) + "=" + lua_value(in, depth - 1) + ",";
      }
      return out + "}";
    }
    case 8: {  // a list
      std::string out = "{";
      const int n = in.ConsumeIntegralInRange<int>(0, 4);
      for (int i = 0; i < n; ++i) out += lua_value(in, depth - 1) + ",";
      return out + "}";
    }
    default:
      return "function() return " + lua_value(in, depth - 1) + " end";
  }
}

class Decoder {
 public:
  explicit Decoder(FuzzedDataProvider& in) : in_(in) {}

  void decode() {
    at(0, "companion on");
    at(3, "load save First");
    int frame = 5;
    for (int i = 0; i < kEvents && in_.remaining_bytes() > 0 && frame < kFrames; ++i) {
      frame += in_.ConsumeIntegralInRange<int>(0, 6);
      event(frame);
    }
    at(frame + 30, "end");
  }

  const std::string& timeline() const { return timeline_; }
  std::string plan() const { return plan_; }
  bool held_updates_faked() const { return held_updates_faked_; }

 private:
  void at(int frame, const std::string& text) {
    timeline_ += std::to_string(frame) + " " + text + "\n";
  }

  // A held-update function answers other than the display decided: the display may have granted
  // a token the companion never learns of, or closed one the companion goes on to close.
  void held_update_answer(const std::string& fn) {
    if (fn.rfind("dualscreen_update_", 0) == 0) held_updates_faked_ = true;
  }

  void plan_entry(int frame, const std::string& fields) {
    plan_ += "{f=" + std::to_string(frame) + "," + fields + "},\n";
  }

  void event(int frame) {
    static const char* maps[] = {"Atrium", "Corridor", "Crossroads", "Opening", "Vault"};
    static const char* orders[] = {"", " map-first", " hud-first"};
    static const char* rooms[] = {"Annex", "Atrium", "Corridor", "Vault"};
    static const char* traits[] = {"SwiftStrike", "IronSkin", "EmberAspect", "GaleStep"};
    static const char* resources[] = {"Gems", "Keys", "Nectar", "Ambrosia", "Ore"};
    static const char* modes[] = {"traits", "arcana", "inventory", "gifts"};
    static const char* phases[] = {"down", "move", "up", "cancel"};
    static const char* epochs[] = {"-1", "1.5", "nan", "none", "soon", "inf", "0", "7", "40"};
    static const char* layouts[] = {"nan", "zero", "negative", "infinite", "missing"};
    static const char* refusable[] = {"begin", "end", "canvas", "groups"};
    static const char* switches[] = {"ready",   "content-ready", "clock",
                                     "updates", "proof",         "companion"};
    switch (in_.ConsumeIntegralInRange<int>(0, 19)) {
      case 0:
      case 1:
        at(frame, "tap " + point(in_));
        break;
      case 2:
        at(frame, "drag " + point(in_) + " " + point(in_) + " " + number(in_, 1, 12));
        break;
      case 3: {
        std::string line = std::string("touch ") + one(in_, phases) + " " + point(in_);
        if (in_.ConsumeBool()) line += " pointer " + number(in_, -1, 3);
        if (in_.ConsumeBool()) line += " generation " + number(in_, 0, 60);
        at(frame, line);
        break;
      }
      case 4:
        at(frame, "barrier");
        break;
      case 5: {  // a burst of moves, now and then more than the queue holds
        at(frame, "touch down " + point(in_));
        const int n = in_.ConsumeIntegralInRange<int>(1, 200);
        for (int i = 0; i < n; ++i) at(frame + 1, "touch move " + point(in_));
        at(frame + 2, "touch up " + point(in_));
        break;
      }
      case 6:
        at(frame, std::string("map load ") + one(in_, maps) + one(in_, orders));
        break;
      case 7:
        at(frame, std::string("room ") + one(in_, rooms));
        break;
      case 8:
        switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
          case 0:
            at(frame, std::string("trait add ") + one(in_, traits) + " uses " + number(in_, 0, 3));
            break;
          case 1:
            at(frame, std::string("trait uses ") + one(in_, traits) + " " + number(in_, 0, 3));
            break;
          default:
            at(frame, std::string("trait remove ") + one(in_, traits));
        }
        break;
      case 9:
        at(frame, std::string("resource ") + one(in_, resources) + " " + number(in_, 0, 99));
        break;
      case 10:
        at(frame, in_.ConsumeBool() ? "title"
                                    : (in_.ConsumeBool() ? "load save First" : "load save Second"));
        break;
      case 11:
        at(frame, std::string("epoch ") + one(in_, epochs));
        break;
      case 12:
        at(frame, in_.ConsumeBool() ? std::string("layout bad ") + one(in_, layouts)
                                    : std::string("layout good"));
        break;
      case 13: {
        const std::string what = one(in_, refusable);
        at(frame,
           in_.ConsumeBool() ? "refuse " + what + " " + number(in_, 1, 3) : "accept " + what);
        break;
      }
      case 14:
        at(frame, std::string(one(in_, switches)) + (in_.ConsumeBool() ? " on" : " off"));
        break;
      case 15:
        at(frame, "display " + number(in_, 320, 3840) + " " + number(in_, 240, 2160));
        break;
      case 16:  // a tap on the display's own tab bar, or the companion's select (which raises
                // for a name that is no mode)
        if (in_.ConsumeBool()) {
          at(frame, std::string("mode ") + one(in_, modes));
        } else {
          at(frame, std::string("select ") +
                        (in_.ConsumeIntegralInRange<int>(0, 9) == 0 ? "maps" : one(in_, modes)));
        }
        break;
      case 17:
      case 18: {  // a bridge member answers a fuzzed value, is absent or is not a function
        const std::string fn = one(in_, kBridge);
        const int frames = in_.ConsumeIntegralInRange<int>(1, 40);
        const int how = in_.ConsumeIntegralInRange<int>(0, 5);
        std::string fields = "fn='" + fn + "',d=" + std::to_string(frames);
        if (how == 0) {
          fields += ",absent=true";
        } else if (how == 1) {
          const std::string member = lua_value(in_, 0);
          fields += ",member=" + member;
          // A nil member is no member: the probe then answers nil after the display's own answer.
          if (member == "nil") held_update_answer(fn);
        } else {
          fields += ",v=" + lua_value(in_, kDepth) + (how == 2 ? ",once=true" : "");
          held_update_answer(fn);
        }
        plan_entry(frame, fields);
        break;
      }
      default:
        plan_entry(frame, "dispatch=true,v=" + lua_value(in_, kDepth));
    }
  }

  FuzzedDataProvider& in_;
  std::string timeline_;
  std::string plan_;
  bool held_updates_faked_ = false;
};

// The frame probe's addition: applies the plan's entries of the coming frame and ends the
// overrides whose frames are over. Q2Mods is the native table; its members are looked up at
// each use, so a replaced member takes effect at once.
std::string plan_probe(const std::string& plan) {
  return "local plan = Q2FuzzPlan\n"
         "if plan == nil then\n"
         "  plan = {}\n"
         "  for _, e in ipairs({\n" +
         plan +
         "  }) do\n"
         "    plan[e.f] = plan[e.f] or {}\n"
         "    table.insert(plan[e.f], e)\n"
         "  end\n"
         "  Q2FuzzPlan, Q2FuzzReal, Q2FuzzUntil = plan, {}, {}\n"
         "end\n"
         R"lua(
for name, last in pairs(Q2FuzzUntil) do
  if frame >= last then
    rawset(Q2Mods, name, Q2FuzzReal[name] or nil)
    Q2FuzzUntil[name] = nil
  end
end
for _, e in ipairs(plan[frame + 1] or {}) do
  if e.dispatch then
    local ok, err = pcall(companion.dispatch, e.v)
    if not ok then return "dispatch raised: " .. tostring(err) end
  else
    local real = Q2FuzzReal[e.fn]
    if real == nil then
      real = rawget(Q2Mods, e.fn) or false
      Q2FuzzReal[e.fn] = real
    end
    if e.absent then
      rawset(Q2Mods, e.fn, nil)
    elseif e.member ~= nil then
      rawset(Q2Mods, e.fn, e.member)
    else
      local value, once, used = e.v, e.once, false
      rawset(Q2Mods, e.fn, function(...)
        if type(real) == "function" then real(...) end
        if once and used then return nil end
        used = true
        return value
      end)
    end
    Q2FuzzUntil[e.fn] = frame + e.d
  end
end
)lua";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Decoder decoder(in);
  decoder.decode();
  std::string error;
  auto timeline = q2host::parse_timeline(decoder.timeline(), "fuzz", &error);
  if (!timeline) q2fuzz::fail("the decoder wrote a timeline that does not parse", error);

  q2host::HostOptions options;
  options.mods_root = (tree() / "mods").string();
  options.content_root = (tree() / "content").string();
  options.log_to_stderr = false;
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  options.frame_probe = q2rel::companion_frame_probe(-1, plan_probe(decoder.plan()));
  options.end_probe = q2rel::companion_end_probe();
  const q2host::RunReport report = q2host::run_host(options);

  q2rel::CompanionRules rules;
  // A native side that refuses the groups of a switch or of the proof view disables the
  // companion, as the switch's failure rules say.
  rules.disable_reasons.push_back("backend rejected companion groups");
  rules.disable_reasons.push_back("backend rejected native proof group");
  // A held-update function that answers what the display did not decide breaks the held-update
  // contract on the native side: the display's own account of it proves nothing then.
  rules.held_updates_judged = !decoder.held_updates_faked();
  const std::vector<std::string> broken = q2rel::companion_breaches(report, rules);
  if (!broken.empty()) {
    std::string detail;
    for (const std::string& b : broken) detail += b + "\n";
    detail += "--- the companion's lines\n";
    for (const std::string& line : report.lines) {
      if (line.rfind("dual screen ", 0) == 0 || line.rfind("lifecycle: companion", 0) == 0) {
        detail += line + "\n";
      }
    }
    detail += "--- timeline\n" + decoder.timeline() + "--- plan\n" + decoder.plan();
    q2fuzz::fail("a companion rule broke", detail);
  }
  return 0;
}
