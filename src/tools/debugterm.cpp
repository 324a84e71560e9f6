// The terminal debugger.  Before `run' and at every stop it reads commands;
// between them the script runs, and Ctrl-C (the interrupt request) pauses
// it.  Breakpoints are numbered in the order they are made, line and
// function breakpoints alike, and given to the engine per source.
#include "tools/debugterm.h"
#include <ctype.h>
#include <stdarg.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "tools/debugengine.h"
#include "tools/debuginfo.h"

namespace kel {

namespace {

using namespace debug;

// A breakpoint has either a path or a function name, never both: command_break fills one of the
// two, and place and place_functions pick their records by it. A record stays in the list even
// when the engine could not set it, so it is still listed and is asked for again the next time its
// source is placed.
struct Breakpoint {
  int id;
  std::string path; // "" for a function breakpoint
  std::string function;
  int line;
  std::string condition;
};

// One object for the whole run of the debugger; the engine hands it back to on_stop as the
// context. The phase only moves forward, and it stays STOPPED while the script runs on between two
// stops, as no command is read then.
struct Session {
  Engine *engine = nullptr;
  ReadLine read_line;
  std::string script, script_path;
  std::vector<Breakpoint> breakpoints;
  int next_id = 1;
  enum { BEFORE, STOPPED, ENDED } phase = BEFORE;
  int selected = 0;             // the frame that print, locals and set use
  ObjectHandle last_frame = -1; // the innermost frame at the last stop
  std::string last_command;     // an empty line repeats a step
  std::map<std::string, std::vector<std::string>> sources;
  bool quit = false;
};

// The attribute has the compiler check the arguments against the format as it does for printf, so
// text from the script or the user must go through %s and never be the format itself.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}

const std::string *source_line(Session &s, const std::string &path, int line) {
  auto found = s.sources.find(path);
  // A file is read at the first request and kept for the session, so later edits do not show. One
  // that cannot be opened is kept as an empty list, and every line of it then gives null.
  if (found == s.sources.end()) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) lines.push_back(text);
    found = s.sources.emplace(path, lines).first;
  }
  if (line < 1 || (size_t)line > found->second.size()) return nullptr;
  // The pointer stays good after other files are added, because std::map does not move its
  // elements and a stored list is not changed again.
  return &found->second[(size_t)line - 1];
}

std::string where(const Frame &f) {
  if (f.line > 0) return f.name + " at " + f.file + ":" + std::to_string(f.line);
  return f.name;
}

void show_line(Session &s, const Frame &f) {
  const std::string *text = f.path.empty() ? nullptr : source_line(s, f.path, f.line);
  if (text != nullptr)
    say("%d\t%s\n", f.line, text->c_str());
  else
    say("%s\n", where(f).c_str());
}

// Gives the engine the breakpoints of one source, and says where each went.
void place(Session &s, const std::string &path, int announce) {
  // The engine is given all the breakpoints of the path each time, not just a change.
  // command_delete relies on this: it erases its records first and then sends what is left,
  // perhaps an empty list.
  std::vector<LineBreakpoint> asked;
  for (const Breakpoint &b : s.breakpoints)
    if (b.path == path) {
      LineBreakpoint l;
      l.id = b.id;
      l.line = b.line;
      l.condition = b.condition;
      asked.push_back(l);
    }
  for (const LineBreakpoint &l : set_line_breakpoints(s.engine, path, asked))
    for (Breakpoint &b : s.breakpoints)
      if (b.id == l.id) {
        // The engine may answer with another line than the one asked for. Keeping it makes the
        // listing, and the next call for this source, use the line where the breakpoint really is.
        if (l.verified) b.line = l.line;
        // Numbers start at 1, so an announce of 0 matches no breakpoint and places them silently.
        if (b.id == announce) {
          if (l.verified)
            say("Breakpoint %d at %s:%d\n", b.id, path.c_str(), b.line);
          else
            say("Breakpoint %d at %s:%d: not set (%s)\n", b.id, path.c_str(), b.line, l.message.c_str());
        }
      }
}

void place_functions(Session &s) {
  std::vector<FunctionBreakpoint> asked;
  for (const Breakpoint &b : s.breakpoints)
    if (!b.function.empty()) {
      FunctionBreakpoint f;
      f.id = b.id;
      f.name = b.function;
      f.condition = b.condition;
      asked.push_back(f);
    }
  set_function_breakpoints(s.engine, asked);
}

std::string trim(const std::string &text) {
  // With only blanks both searches fail, so testing one is enough. For "  b 12 " a is 2 and b is
  // 5, and the 4 characters from 2 on are "b 12".
  size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
  return a == std::string::npos ? "" : text.substr(a, b - a + 1);
}

bool is_number(const std::string &text) {
  if (text.empty()) return false;
  // isdigit is undefined for negative values, which a plain char can hold, hence the cast.
  for (char c : text)
    if (!isdigit((unsigned char)c)) return false;
  return true;
}

// break FILE:LINE | LINE | FUNCTION [if CONDITION]
void command_break(Session &s, std::string where_text) {
  Breakpoint b{s.next_id, "", "", 0, ""};
  // The condition is cut off before any colon is looked for, so a colon inside it cannot be taken
  // for the one before the line. In "lib:12 if x > 3" the match is at 6, the condition starts at
  // 10, and "lib:12" is left.
  size_t cond = where_text.find(" if ");
  if (cond != std::string::npos) {
    b.condition = trim(where_text.substr(cond + 4));
    where_text = trim(where_text.substr(0, cond));
  }
  if (where_text.empty()) {
    say("break needs a place: FILE:LINE, LINE or FUNCTION\n");
    return;
  }
  size_t colon = where_text.rfind(':');
  std::string file;
  std::string line_text = where_text;
  if (colon != std::string::npos && is_number(where_text.substr(colon + 1))) {
    file = where_text.substr(0, colon);
    line_text = where_text.substr(colon + 1);
  }
  if (is_number(line_text)) {
    if (file.empty()) { // the selected frame's source, or the script
      // Frames are asked for only at a stop. Before the run, after the end, or when the selected
      // frame has no source path, a bare line number means the script itself.
      std::vector<Frame> all = s.phase == Session::STOPPED ? frames(s.engine) : std::vector<Frame>();
      file = (size_t)s.selected < all.size() && !all[(size_t)s.selected].path.empty() ? all[(size_t)s.selected].path
                                                                                     : s.script;
    }
    // place compares paths as plain text, so the record must hold the path in this one form. A
    // failure here returns before anything is stored, and no number is used up.
    std::string path = source_path(file.c_str());
    if (path.empty()) {
      say("No source file named %s.\n", file.c_str());
      return;
    }
    b.path = path;
    b.line = atoi(line_text.c_str());
    // The record must be in the list before place runs, since place builds its request from the
    // list and finds the breakpoint to announce by its number. A number is not given out again
    // after a delete.
    s.breakpoints.push_back(b);
    s.next_id++;
    place(s, path, b.id);
    return;
  }
  b.function = where_text;
  s.breakpoints.push_back(b);
  s.next_id++;
  place_functions(s);
  say("Breakpoint %d at function %s\n", b.id, b.function.c_str());
}

void command_delete(Session &s, const std::string &which) {
  std::vector<std::string> paths;
  bool functions = false;
  for (auto it = s.breakpoints.begin(); it != s.breakpoints.end();) {
    if (which.empty() || std::to_string(it->id) == which) {
      if (it->path.empty()) functions = true;
      else paths.push_back(it->path);
      // erase gives the iterator of the next record, so only the other branch advances. The path
      // was copied out above, because the record is gone after this.
      it = s.breakpoints.erase(it);
    } else {
      ++it;
    }
  }
  if (!which.empty() && paths.empty() && !functions) {
    say("No breakpoint number %s.\n", which.c_str());
    return;
  }
  // The engine is told only after the loop, when the list holds just the survivors. A path that
  // lost two breakpoints is placed twice with the same list.
  for (const std::string &path : paths) place(s, path, 0);
  if (functions) place_functions(s);
}

void show_values(const std::vector<Variable> &values) {
  std::string text;
  for (size_t i = 0; i < values.size(); i++) text += (i > 0 ? ", " : "") + values[i].value;
  say("%s\n", values.empty() ? "(no value)" : text.c_str());
}

void show_frame(Session &s, int level) {
  std::vector<Frame> all = frames(s.engine);
  if ((size_t)level >= all.size()) return;
  say("#%d  %s\n", level, where(all[(size_t)level]).c_str());
  if (all[(size_t)level].line > 0) show_line(s, all[(size_t)level]);
}

const char *const HELP =
    "break FILE:LINE | LINE | FUNCTION [if COND]   stop there (b)\n"
    "delete [N]         remove breakpoint N, or all     info breakpoints   list them\n"
    "run                start the script (r)            continue           go on (c)\n"
    "next               the next line, over calls (n)   step               the next line, into calls (s)\n"
    "finish             until the function returns      backtrace          the active functions (bt)\n"
    "frame N, up, down  choose a frame (f)              print EXPR         its value, in that frame (p)\n"
    "locals             that frame's locals             set VAR = EXPR     assign a local or a global\n"
    "quit               end the script and the debugger (q)\n"
    "An empty line repeats next, step, finish or continue.\n";

// One command; an action when it lets the script go on.
bool command(Session &s, const std::string &line, Action *action) {
  std::string text = trim(line);
  // An empty line stands for the last command, which is cleared below and stored again only by the
  // commands that resume a stopped script. After a print, for instance, an empty line does
  // nothing.
  if (text.empty()) text = s.last_command;
  if (text.empty()) return false;
  size_t space = text.find(' ');
  // Without a space the position is npos, and substr then takes the whole text as the word. "p x +
  // 1" splits into "p" and "x + 1".
  std::string word = text.substr(0, space), rest = space == std::string::npos ? "" : trim(text.substr(space + 1));
  bool stopped = s.phase == Session::STOPPED;
  // Guards the commands that need a halted script: it prints why they cannot work and returns
  // false, and the caller then goes back to the prompt.
  auto only_stopped = [&]() {
    if (!stopped) say(s.phase == Session::BEFORE ? "The script is not running yet: run starts it.\n"
                                                 : "The script has ended.\n");
    return stopped;
  };
  s.last_command.clear();
  if (word == "break" || word == "b") {
    command_break(s, rest);
  } else if (word == "delete" || word == "d") {
    command_delete(s, rest);
  } else if ((word == "info" || word == "i") && (rest == "breakpoints" || rest == "b" || rest == "break")) {
    if (s.breakpoints.empty()) say("No breakpoints.\n");
    for (const Breakpoint &b : s.breakpoints) {
      if (b.path.empty()) say("%d\tfunction %s", b.id, b.function.c_str());
      else say("%d\t%s:%d", b.id, b.path.c_str(), b.line);
      say("%s%s\n", b.condition.empty() ? "" : " if ", b.condition.c_str());
    }
  } else if ((word == "info" || word == "i") && rest == "locals") {
    return command(s, "locals", action);
  } else if (word == "run" || word == "r") {
    if (s.phase != Session::BEFORE) say("The script has run already; start kel -g again to run it anew.\n");
    else return *action = Action::Continue, true;
  } else if (word == "continue" || word == "c" || word == "next" || word == "n" || word == "step" || word == "s" ||
             word == "finish") {
    if (!only_stopped()) return false;
    // The word is kept for an empty line to repeat. The action is then chosen by its first letter,
    // which covers the short and long forms alike; what is left over is finish.
    s.last_command = word;
    *action = word[0] == 'c' ? Action::Continue : word[0] == 'n' ? Action::StepOver
              : word[0] == 's' ? Action::StepIn : Action::StepOut;
    return true;
  } else if (word == "backtrace" || word == "bt" || word == "where") {
    if (!only_stopped()) return false;
    std::vector<Frame> all = frames(s.engine);
    for (size_t i = 0; i < all.size(); i++) say("#%zu  %s\n", i, where(all[i]).c_str());
  } else if (word == "frame" || word == "f" || word == "up" || word == "down") {
    if (!only_stopped()) return false;
    // The new level is worked out in a copy, so a refused request leaves the selection as it was.
    // With 3 frames and frame 2 selected, up gives 3, which is outside 0 to 2.
    int level = s.selected;
    if (word == "up") level += rest.empty() ? 1 : atoi(rest.c_str());
    else if (word == "down") level -= rest.empty() ? 1 : atoi(rest.c_str());
    else if (!rest.empty()) level = atoi(rest.c_str());
    int count = (int)frames(s.engine).size();
    if (level < 0 || level >= count) {
      say("No frame %d: the frames are 0 to %d.\n", level, count - 1);
      return false;
    }
    s.selected = level;
    show_frame(s, level);
  } else if (word == "print" || word == "p") {
    if (!only_stopped()) return false;
    std::vector<Variable> values;
    std::string error;
    if (evaluate(s.engine, s.selected, rest, false, &values, &error)) show_values(values);
    else say("%s\n", error.c_str());
  } else if (word == "locals") {
    if (!only_stopped()) return false;
    std::vector<Variable> all = locals(s.engine, s.selected);
    if (all.empty()) say("No locals.\n");
    for (const Variable &v : all) say("%s = %s\n", v.name.c_str(), v.value.c_str());
  } else if (word == "set") {
    if (!only_stopped()) return false;
    if (rest.compare(0, 4, "var ") == 0) rest = trim(rest.substr(4));
    // The first equals sign divides name and expression, so "x = y == 2" assigns "y == 2" to x.
    size_t equals = rest.find('=');
    std::string name = equals == std::string::npos ? "" : trim(rest.substr(0, equals));
    // Without an equals sign the name is empty, and the test ends there before npos + 1 could wrap
    // round to 0.
    if (name.empty() || equals + 1 >= rest.size()) {
      say("set needs VAR = EXPR\n");
      return false;
    }
    Variable value;
    std::string error;
    bool local = false;
    // A name among the selected frame's locals is set with 0, any other with -1, so a local is
    // preferred to a global of the same name.
    for (const Variable &v : locals(s.engine, s.selected)) local = local || v.name == name;
    if (set_variable(s.engine, s.selected, local ? 0 : -1, name, trim(rest.substr(equals + 1)), &value, &error))
      say("%s = %s\n", name.c_str(), value.value.c_str());
    else
      say("%s\n", error.c_str());
  } else if (word == "quit" || word == "q") {
    // Only a stopped script has to be ended by an action. In the other phases prompt sees the flag
    // after this command returns false.
    s.quit = true;
    if (stopped) return *action = Action::Terminate, true;
  } else if (word == "help" || word == "h") {
    say("%s", HELP);
  } else {
    say("Unknown command `%s'; help lists the commands.\n", word.c_str());
  }
  return false;
}

// Reads commands until one lets the script go on (or the input ends,
// which quits).
Action prompt(Session &s) {
  for (;;) {
    fflush(stdout);
    const char *line = s.read_line("(kdb) ");
    // The end of the input must set quit as well, or the loop in debug_terminal that prompts after
    // the script has ended would never finish.
    if (line == nullptr) {
      s.quit = true;
      return Action::Terminate;
    }
    // Left unset here: command fills it in each case where it returns true, and it is read only
    // then.
    Action action;
    if (command(s, line, &action)) return action;
    if (s.quit) return Action::Terminate;
  }
}

Action on_stop(void *context, Engine *, const Stop &stop) {
  Session &s = *(Session *)context;
  // Output the script has left in the buffers has to appear before the report of the stop.
  fflush(stdout);
  fflush(stderr);
  s.phase = Session::STOPPED;
  s.selected = 0;
  std::vector<Frame> all = frames(s.engine);
  // The frame a script function runs in: an error's may be a host function's.
  size_t shown = 0;
  while (shown + 1 < all.size() && !all[shown].script) shown++;
  // The first script frame from the innermost outwards, or the outermost frame when none is a
  // script's. If a host function called from f raised the error, shown is 1 and f is reported.
  ObjectHandle innermost = all.empty() ? NOOBJECT : all[shown].function;
  switch (stop.reason) {
  case StopReason::Breakpoint:
  case StopReason::FunctionBreakpoint:
    say("\nBreakpoint %d, %s\n", stop.breakpoint, where(all[shown]).c_str());
    break;
  case StopReason::Error:
    say("\nError%s: %s\n%s\n", stop.uncaught ? "" : " (inside dofile or dostring)", stop.message.c_str(),
        where(all[shown]).c_str());
    break;
  case StopReason::Pause:
    say("\nPaused: %s\n", where(all[shown]).c_str());
    break;
  default:
    // A step that stays in the same function prints just its source line; the place is named only
    // when the function differs from that of the last stop.
    if (innermost != s.last_frame) say("%s\n", where(all[shown]).c_str());
    break;
  }
  // Stored for every kind of stop, so that the first step after a breakpoint is compared with the
  // function the breakpoint was in.
  s.last_frame = innermost;
  // Must be set before prompt, so that print, locals and set work on the frame just shown and not
  // on a host function's.
  s.selected = (int)shown;
  if (!all.empty() && all[shown].line > 0) show_line(s, all[shown]);
  return prompt(s);
}

void on_log(void *, const std::string &text) { say("%s\n", text.c_str()); }

void on_exiting(void *, int status) {
  fflush(stdout);
  fflush(stderr);
  say("The script exited with status %d.\n", status);
  fflush(stdout);
}

} // namespace

int debug_terminal(const char *script, ReadLine read_line, double timeout) {
  Session s;
  s.read_line = read_line;
  s.script = script;
  Frontend frontend;
  // The context points at a local of this function, so the engine has to be detached before it
  // returns.
  frontend.context = &s;
  frontend.stopped = on_stop;
  frontend.log = on_log;
  frontend.exiting = on_exiting;
  Options options;
  options.interrupt_pauses = true;
  options.timeout = timeout;
  s.engine = attach(frontend, options);
  if (s.engine == nullptr) {
    fprintf(stderr, "kel: a tool is attached already\n");
    return 1;
  }
  set_error_breaks(s.engine, false, true);
  say("Debugging %s; type help for the commands, run to start it.\n", script);
  // Commands given here set breakpoints before any code runs. Only run leads on; quitting or the
  // end of the input skips the script and leaves the status at 1.
  Action action = prompt(s);
  int status = 1;
  if (action != Action::Terminate) {
    // The call returns when the script is over; every stop in between is handled inside it by
    // on_stop. The name "-" is passed as null.
    int result = run_file(s.engine, strcmp(script, "-") == 0 ? nullptr : script);
    fflush(stdout);
    fflush(stderr);
    if (result == 2) say("Cannot run %s: no such file.\n", script);
    else if (!s.quit) say("The script ended with status %d.\n", result == 0 ? 0 : 1);
    status = result == 0 ? 0 : 1;
    // From here on, commands that need a halted script answer that it has ended, while breakpoints
    // can still be listed. The action that prompt returns no longer matters.
    s.phase = Session::ENDED;
    while (!s.quit) prompt(s);
  }
  detach(s.engine);
  return status;
}

} // namespace kel
