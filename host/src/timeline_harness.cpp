// Timeline verbs and faults of the device test harness: marker files in the mods root, closing
// an open menu, and the faults that take the harness down its failure paths.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <lua.hpp>

#include "q2host/engine.hpp"
#include "q2host/game_world.hpp"
#include "q2host/log_line.hpp"
#include "q2host/options.hpp"
#include "q2host/protected.hpp"
#include "q2host/timeline.hpp"
#include "q2mods/layout.hpp"
#include "timeline_script_names.hpp"

namespace q2host {
namespace {

using namespace timeline_names;

// Registry slots where a fault keeps what it replaced.
constexpr const char* kSavedTraitMeta = "q2host.fault.trait_meta";
// The registry belongs to the Lua state, so the saved value survives between the on call and the
// later off call, and the collector cannot free it meanwhile.
constexpr const char* kSavedRoomName = "q2host.fault.room_name";

// A marker is a plain file directly in the mods root.
bool plain_name(const std::string& name) {
  // The explicit length 3 puts the NUL into the search set; built from the bare literal, the
  // string would end before it. An empty name, the two dot names and a/b are all refused.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Only the runtime's own markers: any other name at the top of the mods root is a file the
// runtime or the loader reads (the entry, the enabled set), and a timeline must not replace it.
bool known_marker(const std::string& name) {
  // Compares whole names, case included.
  const auto named = [&name](const q2mods::layout::Marker& marker) { return marker.name == name; };
  return std::ranges::any_of(q2mods::layout::kHarnessMarkers, named) ||
         std::ranges::any_of(q2mods::layout::kMarkers, named);
}

// Builds the list for the refusal message from the same two arrays known_marker searches, so the
// text and the test cannot drift apart.
std::string marker_names() {
  std::string out;
  for (const q2mods::layout::Marker& marker : q2mods::layout::kHarnessMarkers) {
    out += (out.empty() ? "" : ", ") + std::string(marker.name);
  }
  for (const q2mods::layout::Marker& marker : q2mods::layout::kMarkers) {
    // The separator needs no test here, because the harness markers have already made the text
    // non-empty.
    out += ", " + std::string(marker.name);
  }
  return out;
}

// The rest of the line after NAME and one blank, as it stands, with "\n" written as a line feed.
std::string marker_content(const TimelineEvent& event) {
  // Works on the raw text instead of the split words, so that blanks inside the content survive.
  // Both words must occur in it, in this order. For create log-debug.on a\nb the verb ends at 6,
  // the name runs from 7 to 19, and the content starts at 20 and comes out as 3 bytes.
  const std::string& rest = event.rest;
  const std::size_t verb_end = rest.find(event.words[0]) + event.words[0].size();
  const std::size_t name_at = rest.find(event.words[1], verb_end);
  std::size_t at = name_at + event.words[1].size();
  // Without content the name ends the line, the loop below does not run and the marker is created
  // empty. Only one blank is dropped; a second one belongs to the content.
  if (at < rest.size()) {
    ++at;  // the one blank after NAME
  }
  std::string out;
  for (std::size_t i = at; i < rest.size(); ++i) {
    // The bound is tested before the next character is read, so a backslash at the very end is
    // copied as it is. Backslashes have no escape of their own: two of them before an n give one
    // backslash and a line feed.
    if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += rest[i];
    }
  }
  return out;
}

// The tests run from shape to name, and the first guarantees the two words that the later ones
// index. Content is not examined, so create takes any number of further words.
std::optional<std::string> check_marker(const TimelineEvent& event) {
  if (event.words.size() < 2 || (event.words[0] != "create" && event.words[0] != "remove")) {
    return "expects create NAME [CONTENT] or remove NAME";
  }
  if (event.words[0] == "remove" && event.words.size() != 2) {
    return "remove expects only NAME";
  }
  if (!plain_name(event.words[1])) {
    return "NAME must be a file name in the mods root";
  }
  if (!known_marker(event.words[1])) {
    return event.words[1] + " is not a marker name; the markers are " + marker_names();
  }
  return std::nullopt;
}

// Needs an event that check_marker accepted: the name is joined to the mods root as it stands, and
// only that check keeps the path inside it.
void run_marker(TimelineContext& context, const TimelineEvent& event) {
  const std::string path = context.options.mods_root + "/" + event.words[1];
  if (event.words[0] == "remove") {
    const bool removed = std::remove(path.c_str()) == 0;
    timeline_log(context, event,
                 "marker " + event.words[1] + (removed ? " removed" : " was not there"));
    return;
  }
  const std::string content = marker_content(event);
  // Truncation replaces an older marker's content entirely, and binary mode keeps each line feed a
  // single byte.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the buffer, so a failed write shows in the stream state tested below. A failed
  // open has set that state already.
  out.close();
  timeline_log(
      context, event,
      out ? "marker " + event.words[1] + " created (" + std::to_string(content.size()) + " byte(s))"
          : log_line(lines::kHostMarkerUnwritable, {event.words[1], path}));
}

TimelineVerb marker_verb() { return {"marker", check_marker, run_marker}; }

TimelineVerb menu_verb() {
  return {"menu",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            if (event.words.size() != 1 || event.words[0] != "close") {
              return "expects close";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            std::string error;
            // Success is silent here; a line is logged only when the call fails. It carries the
            // first line of the error, and without a line feed find gives npos and substr keeps
            // the whole text.
            if (!call_host_global(context.L, kCloseMenus, {}, &error)) {
              timeline_log(context, event,
                           log_line(lines::kHostEventFailed,
                                    {"menu close", error.substr(0, error.find('\n'))}));
            }
          }};
}

// Faults ----------------------------------------------------------------------------------------

std::optional<std::string> no_words(const TimelineEvent& event) {
  return event.words.empty() ? std::nullopt : std::optional<std::string>("takes no argument");
}

// luaL_error does not return; the return only satisfies the signature. One function serves both
// metamethods, since neither gets as far as using its arguments.
int raise_read_fault(lua_State* L) {
  return luaL_error(L, "%s: read fault (timeline)", kTraitTable);
}

// With `on`, the trait table raises on every read through its metatable; off restores it.
void trait_fault_body(lua_State* L, void* ud) {
  // Runs under run_protected, which turns the raises below into an error text. The ud pointer is
  // the on flag of the calling handler.
  const bool on = *static_cast<bool*>(ud);
  lua_getglobal(L, kTraitTable);
  if (lua_type(L, -1) != LUA_TTABLE) {
    luaL_error(L, "%s is not a table", kTraitTable);
  }
  if (on) {
    // lua_getmetatable pushes nothing when there is no metatable, so false is pushed to give
    // lua_setfield a value to pop and to record that there was none. An off belongs between two
    // ons, as a second on would save the fault's own metatable.
    if (!lua_getmetatable(L, -1)) {
      lua_pushboolean(L, 0);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, kSavedTraitMeta);
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, raise_read_fault);
    // Lua consults __index for keys the table itself lacks, and __pairs when pairs is called on
    // it.
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, raise_read_fault);
    lua_setfield(L, -2, "__pairs");
    lua_setmetatable(L, -2);
    return;
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kSavedTraitMeta);
  // Anything but a table, such as the false saved above, becomes nil, and setting nil takes the
  // metatable off.
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  lua_setmetatable(L, -2);
}

// Pushes the current room record or raises.
void push_current_room(lua_State* L) {
  // Leaves two values on the stack, the run state below and the room on top, so callers address
  // the room as -1. It must run protected because it raises outside a run.
  lua_getglobal(L, kRunState);
  if (lua_type(L, -1) != LUA_TTABLE) {
    luaL_error(L, "no run");
  }
  lua_getfield(L, -1, kCurrentRoom);
  if (lua_type(L, -1) != LUA_TTABLE) {
    luaL_error(L, "no current room");
  }
}

// With `on`, the current room's name becomes a table; off puts the saved name back.
void room_name_fault_body(lua_State* L, void* ud) {
  const bool on = *static_cast<bool*>(ud);
  push_current_room(L);
  if (on) {
    // The name is saved before it is overwritten, and lua_setfield pops it, which leaves the room
    // on top again for the replacement.
    lua_getfield(L, -1, kRoomName);
    lua_setfield(L, LUA_REGISTRYINDEX, kSavedRoomName);
    lua_createtable(L, 0, 0);
    lua_setfield(L, -2, kRoomName);
    return;
  }
  // The saved name goes to whichever room is current now, so on and off belong in the same room.
  lua_getfield(L, LUA_REGISTRYINDEX, kSavedRoomName);
  lua_setfield(L, -2, kRoomName);
}

// Nothing is saved before the global is cleared, so this cannot be undone from here.
void clear_frame_function(lua_State* L, void*) {
  lua_pushnil(L);
  lua_setglobal(L, kFrameFunction);
}

void report(TimelineContext& context, const TimelineEvent& event, const std::string& what, bool ok,
            const std::string& error) {
  timeline_log(
      context, event,
      ok ? what : log_line(lines::kHostEventFailed, {what, error.substr(0, error.find('\n'))}));
}

// The handler keeps the name pointer, not a copy, so name must outlive the fault; the string
// literals passed below do. The address of on is valid only during the call, which is enough
// because the body reads it there.
TimelineFault lua_fault(const char* name, ProtectedFn body, bool on_run) {
  return {name, no_words,
          [name, body](TimelineContext& context, const TimelineEvent& event, bool on) {
            std::string error;
            const bool ok = run_protected(context.L, body, &on, &error);
            report(context, event, std::string("fault ") + name + (on ? " on" : " off"), ok, error);
          },
          on_run};
}

TimelineFault map_raise_fault() {
  return {"map-raise",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            if (event.words.size() != 1) {
              return "expects one map NAME";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event, bool on) {
            GameWorld* world = context.engine.world.get();
            // Without a world the fault does nothing and logs nothing.
            if (world == nullptr) {
              return;
            }
            // The conditional yields a temporary string either way, and the const reference keeps
            // it alive to the end of the handler.
            const std::string& map = event.words.empty() ? std::string() : event.words[0];
            if (on) {
              world->raising_maps.insert(map);
            } else {
              // On adds one map at a time, but off clears the whole set: after on for A and on for
              // B, a single off ends both.
              world->raising_maps.clear();
            }
            timeline_log(context, event,
                         on ? "fault map-raise on for " + map : "fault map-raise off");
          }};
}

TimelineFault no_frame_fault() {
  return {"no-frame", no_words, [](TimelineContext& context, const TimelineEvent& event, bool on) {
            std::string error;
            // For off, the short circuit skips the Lua call and ok is true, so the line is logged
            // while the frame function stays cleared.
            const bool ok = !on || run_protected(context.L, clear_frame_function, nullptr, &error);
            report(context, event, on ? "fault no-frame on" : "fault no-frame off", ok, error);
          }};
}

}  // namespace

std::vector<TimelineVerb> harness_timeline_verbs() { return {marker_verb(), menu_verb()}; }

std::vector<TimelineFault> harness_timeline_faults() {
  // The last argument of lua_fault is true for room-name alone; the first two faults leave that
  // field at its default.
  return {map_raise_fault(), no_frame_fault(), lua_fault("text-probe", trait_fault_body, false),
          lua_fault("room-name", room_name_fault_body, true)};
}

}  // namespace q2host
