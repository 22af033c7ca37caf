#pragma once
// A virtual X screen for window tests: Xvfb on a display it picks itself, programs started on
// it in the background, xdotool to drive them, and screenshots through ffmpeg's x11grab.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace desktop {

struct Screen {
  pid_t pid = -1;
  std::string display;  // ":N"
  int width = 0, height = 0;
  std::string error;
};
// Starts Xvfb on a free display (it names the display itself) and sets DISPLAY for this
// process and its children. False with screen.error otherwise.
bool start(Screen& screen, int width, int height);
void stop(Screen& screen);

// A program running in the background with its output going to files.
struct Program {
  pid_t pid = -1;
  std::string outPath, errPath;
  int exitCode = -1;  // after finished() or waitForExit()
};
bool launch(Program& program, const std::vector<std::string>& args, std::string& error);
std::string readOut(const Program& program);
std::string readErr(const Program& program);
// True while it runs; collects its exit code once it ended.
bool running(Program& program);
// Waits up to `seconds` for it to end on its own.
bool waitForExit(Program& program, double seconds);
// Ends it if still running (SIGTERM, then SIGKILL) and removes its output files.
void end(Program& program);

// Polls `program`'s standard output until it holds `text` (after `from`, a byte offset);
// false after `seconds` or when the program ended.
bool waitForOutput(Program& program, const std::string& text, double seconds,
                   std::size_t from = 0);

// Polls `program`'s standard output until `holds` says yes to it; false after `seconds` or
// when the program ended.
bool waitUntil(Program& program, const std::function<bool(const std::string&)>& holds,
               double seconds);

// pellux-preview's reports with --print-layout (tools/preview/app.h lists them).
// The value of the newest line "WHAT VALUE" (e.g. WHAT "hover"); "-" when there is none.
std::string newestReport(const std::string& output, const std::string& what);
// The number N of the first line "applied N WHAT" after byte `from`; -1 when none is there.
long long appliedNumber(const std::string& output, const std::string& what, std::size_t from);
// The newest "shown N P" line's N and P; both -1 when there is none.
void newestShown(const std::string& output, long long& applied, long long& processed);

// "layout KEY x y w h" lines of pellux-preview --print-layout: the newest for KEY.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool found = false;
};
Box layoutBox(const std::string& output, const std::string& key);

// xdotool with these arguments; true when it exits 0.
bool xdotool(const std::vector<std::string>& args);

// The whole screen, top row first, opaque.
bool screenshot(const Screen& screen, host::Image& out, std::string& error);
host::Image crop(const host::Image& image, const Box& box);

}  // namespace desktop
