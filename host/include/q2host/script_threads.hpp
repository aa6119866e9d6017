// Host script threads: coroutines the engine resumes from the frame loop, each parked in a tagged
// wait on the virtual clock. A map load kills every thread whose wait is not persistent.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace q2host {

struct Engine;

class ScriptThreads {
 public:
  ScriptThreads(lua_State* L, Engine& engine);

  // Takes ownership of a registry reference to a not yet started coroutine whose first resume
  // gets `nargs` arguments already on its stack. Never raises; false when out of memory.
  bool schedule(lua_State* co, int ref, int nargs);
  bool is_scheduled(lua_State* co) const;

  // Parks `co` until `seconds` from now. False when `co` is not a running scheduled thread.
  bool set_wait(lua_State* co, double seconds, std::string_view tag, bool persistent);

  // Parks `co` until `event` is notified; the wait's tag is the event. False when `co` is not a
  // running scheduled thread.
  bool set_event_wait(lua_State* co, std::string_view event, bool persistent);

  // Makes every thread waiting on `event` due, to be resumed with no values; returns how many.
  int notify(std::string_view event);

  // Marks every thread that is not running and not in a persistent wait as dead; returns how
  // many. They are released at the end of the current update.
  int kill_non_persistent();

  // Marks every parked thread whose wait carries `tag` as dead; returns how many.
  int kill_tagged(std::string_view tag);
  // Makes every thread parked in a timed wait tagged `tag` wake `seconds` from now.
  int set_tagged_wait(std::string_view tag, double seconds);

  // Resumes every thread whose wait has elapsed, in creation order, then releases dead ones.
  void update();

  // The creation sequence the next scheduled thread gets.
  long next_sequence() const { return next_seq_; }
  // Resumes, once each and in creation order, the due threads scheduled from `first` on (not
  // the ones they start), then releases dead ones: a thread a game action starts runs up to its
  // first wait before the frame goes on.
  void run_started_since(long first);

  std::size_t live() const;
  int dead_reports() const { return dead_reports_; }
  // Tag of the wait `co` is parked in, or "" (tests).
  std::string wait_tag(lua_State* co) const;
  // Wait tags of the live threads, in creation order (tests).
  std::vector<std::string> live_wait_tags() const;

 private:
  struct Record {
    lua_State* co = nullptr;
    int ref = 0;
    int nargs = 0;
    double wake = 0;
    std::string tag;
    bool persistent = false;
    bool on_event = false;  // parked until its tag is notified
    bool running = false;
    bool waited = false;  // set by the wait binding during the current resume
    bool dead = false;
  };

  void resume(Record& record);
  void report_dead(Record& record);
  void release_dead();

  lua_State* L_;
  Engine& engine_;
  std::map<long, Record> records_;  // by creation sequence
  long next_seq_ = 0;
  int dead_reports_ = 0;
};

}  // namespace q2host
