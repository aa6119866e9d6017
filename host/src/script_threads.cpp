// Host script threads: coroutines in tagged waits, resumed from the frame loop.
#include "q2host/script_threads.hpp"

#include <limits>
#include <lua.hpp>
#include <string>
#include <vector>

#include "q2host/engine.hpp"
#include "q2host/host_profile.hpp"
#include "q2host/protected.hpp"

namespace q2host {
namespace {

// The global the host reports dead threads through; the runtime may have wrapped it.
constexpr const char* kDebugPrint = host_profile::globals::kDebugPrint;

// Carries the dead coroutine into the protected call and the error text back out, since a
// protected body takes a single pointer.
struct DeadThread {
  lua_State* co;
  std::string* text;  // out: the error with the thread's traceback
};

// Runs under `run_protected`, as building the traceback may raise. The error object must still be
// on top of the dead coroutine's stack.
void print_dead_thread(lua_State* L, void* ud) {
  auto* dead = static_cast<DeadThread*>(ud);
  const char* msg = lua_tostring(dead->co, -1);
  luaL_traceback(L, dead->co, msg != nullptr ? msg : "(error object is not a string)", 0);
  size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  // Copied out before the print is attempted, so the caller has the text even if the print is
  // missing or fails. No C++ exception may cross the Lua frames.
  try {
    dead->text->assign(text, len);
  } catch (...) {
  }
  lua_getglobal(L, kDebugPrint);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    return;
  }
  lua_createtable(L, 0, 1);
  lua_pushvalue(L, -3);
  lua_setfield(L, -2, host_profile::fields::kDebugText);
  lua_pcall(L, 1, 0, 0);  // the console print failing changes nothing
}

struct Unref {
  int ref;
};

void unref(lua_State* L, void* ud) {
  luaL_unref(L, LUA_REGISTRYINDEX, static_cast<Unref*>(ud)->ref);
}

}  // namespace

ScriptThreads::ScriptThreads(lua_State* L, Engine& engine) : L_(L), engine_(engine) {}

// The thread is due at once, but runs only when a later pass resumes it. On false no record holds
// `ref`, so `release_dead` will not free it.
bool ScriptThreads::schedule(lua_State* co, int ref, int nargs) {
  try {
    Record record;
    record.co = co;
    record.ref = ref;
    record.nargs = nargs;
    record.wake = engine_.clock.now();
    records_.emplace(next_seq_++, std::move(record));
    return true;
  } catch (...) {
    return false;
  }
}

bool ScriptThreads::is_scheduled(lua_State* co) const {
  for (const auto& [seq, record] : records_) {
    if (record.co == co && !record.dead) {
      return true;
    }
  }
  return false;
}

// Works only from inside the thread's own resume, the one time `running` is set. The tag goes
// first because only that step can throw: a failure leaves the old wait whole.
bool ScriptThreads::set_wait(lua_State* co, double seconds, std::string_view tag, bool persistent) {
  for (auto& [seq, record] : records_) {
    if (record.co == co && record.running) {
      try {
        record.tag.assign(tag);
      } catch (...) {
        return false;
      }
      record.wake = engine_.clock.now() + seconds;
      record.persistent = persistent;
      record.on_event = false;
      record.waited = true;
      return true;
    }
  }
  return false;
}

bool ScriptThreads::set_event_wait(lua_State* co, std::string_view event, bool persistent) {
  for (auto& [seq, record] : records_) {
    if (record.co == co && record.running) {
      try {
        record.tag.assign(event);
      } catch (...) {
        return false;
      }
      // No clock reading reaches infinity, so only `notify` can make this thread due.
      record.wake = std::numeric_limits<double>::infinity();
      record.persistent = persistent;
      record.on_event = true;
      record.waited = true;
      return true;
    }
  }
  return false;
}

// Marks the waiters due without resuming them. Clearing `on_event` keeps a second notify from
// counting them again.
int ScriptThreads::notify(std::string_view event) {
  int woken = 0;
  for (auto& [seq, record] : records_) {
    if (!record.dead && !record.running && record.on_event && record.tag == event) {
      record.on_event = false;
      record.wake = engine_.clock.now();
      ++woken;
    }
  }
  return woken;
}

// Only marks: `release_dead` erases later, so a kill made from a running script leaves the records
// in place. The running caller is spared.
int ScriptThreads::kill_non_persistent() {
  int killed = 0;
  for (auto& [seq, record] : records_) {
    if (!record.dead && !record.running && !record.persistent) {
      record.dead = true;
      ++killed;
    }
  }
  return killed;
}

int ScriptThreads::kill_tagged(std::string_view tag) {
  int killed = 0;
  for (auto& [seq, record] : records_) {
    if (!record.dead && !record.running && record.tag == tag) {
      record.dead = true;
      ++killed;
    }
  }
  return killed;
}

// Counts from now, not from the old wake time: at 10, a thread due at 12 given 5 seconds wakes at
// 15. Event waits are left alone.
int ScriptThreads::set_tagged_wait(std::string_view tag, double seconds) {
  int changed = 0;
  for (auto& [seq, record] : records_) {
    if (!record.dead && !record.running && !record.on_event && record.tag == tag) {
      record.wake = engine_.clock.now() + seconds;
      ++changed;
    }
  }
  return changed;
}

void ScriptThreads::update() {
  const double now = engine_.clock.now();
  // Sequence numbers rather than iterators, because a resumed script may add, kill or release
  // records. Threads started during this pass wait for the next one.
  std::vector<long> due;
  for (const auto& [seq, record] : records_) {
    if (!record.dead && record.wake <= now) {
      due.push_back(seq);
    }
  }
  for (long seq : due) {
    auto it = records_.find(seq);
    if (it != records_.end() && !it->second.dead) {
      resume(it->second);
    }
  }
  release_dead();
}

// Resumes due threads numbered `first` or higher. It skips running ones, so a script in mid-resume
// is not entered again.
void ScriptThreads::run_started_since(long first) {
  const double now = engine_.clock.now();
  std::vector<long> due;
  for (auto it = records_.lower_bound(first); it != records_.end(); ++it) {
    if (!it->second.dead && !it->second.running && it->second.wake <= now) {
      due.push_back(it->first);
    }
  }
  for (long seq : due) {
    auto it = records_.find(seq);
    if (it != records_.end() && !it->second.dead) {
      resume(it->second);
    }
  }
  release_dead();
}

void ScriptThreads::resume(Record& record) {
  record.running = true;
  record.waited = false;
  const int nargs = record.nargs;
  // The start arguments are passed on the first resume only.
  record.nargs = 0;
  const int status = lua_resume(record.co, L_, nargs);
  record.running = false;
  if (status == LUA_YIELD) {
    // With a dt of 0.02, a bare yield at 10 sets the wake to 10.01: not due again at 10, but due
    // at 10.02.
    if (!record.waited) {
      // A bare yield parks the thread for one frame.
      record.wake = engine_.clock.now() + VirtualClock::dt() / 2;
      record.persistent = false;
      record.on_event = false;
      record.tag.clear();
    }
    // Drops the yielded values, which would otherwise be left on the stack for the next resume.
    lua_settop(record.co, 0);
    return;
  }
  // Reported before the record is marked dead, while its reference still keeps the coroutine and
  // its error alive.
  if (status != LUA_OK) {
    report_dead(record);
  }
  record.dead = true;
}

void ScriptThreads::report_dead(Record& record) {
  ++dead_reports_;
  std::string text;
  DeadThread dead{record.co, &text};
  std::string error;
  if (!run_protected(L_, print_dead_thread, &dead, &error)) {
    text = error;
  }
  // Logs the first line only: "a.lua:3: boom" without the traceback below it. Text with no newline
  // is logged whole.
  engine_.log(std::string("q2host: script thread died: ") + text.substr(0, text.find('\n')));
  engine_.log(std::string("q2host: ") + assert_line(__FILE__, __LINE__));
}

void ScriptThreads::release_dead() {
  for (auto it = records_.begin(); it != records_.end();) {
    // A running record stays, because `resume` still holds a reference to it.
    if (it->second.dead && !it->second.running) {
      Unref u{it->second.ref};
      run_protected(L_, unref, &u);
      it = records_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t ScriptThreads::live() const {
  std::size_t n = 0;
  for (const auto& [seq, record] : records_) {
    n += record.dead ? 0 : 1;
  }
  return n;
}

// Empty for an unknown coroutine as well as for a thread without a tag.
std::string ScriptThreads::wait_tag(lua_State* co) const {
  for (const auto& [seq, record] : records_) {
    if (record.co == co && !record.dead) {
      return record.tag;
    }
  }
  return "";
}

// One entry per live thread in start order, empty and repeated tags included.
std::vector<std::string> ScriptThreads::live_wait_tags() const {
  std::vector<std::string> tags;
  for (const auto& [seq, record] : records_) {
    if (!record.dead) {
      tags.push_back(record.tag);
    }
  }
  return tags;
}

}  // namespace q2host
