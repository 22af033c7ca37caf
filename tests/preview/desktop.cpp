/*
 * Runs the preview window tests on a virtual X screen. start spawns Xvfb, learns its display
 * number through a pipe and puts it in DISPLAY, so every later child process (launched programs,
 * xdotool, ffmpeg) draws on that screen. A program started by launch writes its output to
 * temporary files; the wait helpers read those files again on each poll and reap the child, and
 * end stops it and removes the files. The report parsers pick numbered lines out of that output,
 * and screenshot and crop turn the screen into images for pixel checks.
 */
#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "subprocess.h"

extern char** environ;

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void pause(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string temporaryFile(const char* pattern) {
  std::string path = pattern;
  const int fd = mkstemp(path.data());
  if (fd < 0) return std::string();
  close(fd);
  return path;
}

// Reaps `pid` if it ended; its exit code, -2 while it runs, -1 when it did not exit normally.
int reap(pid_t pid, bool wait) {
  // Exit code, or -2 while the child still runs (only possible with WNOHANG), or -1 when it was
  // killed by a signal or waitpid failed.
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, wait ? 0 : WNOHANG);
  } while (waited < 0 && errno == EINTR);
  if (waited == 0) return -2;
  if (waited == pid && WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace

bool start(Screen& screen, int width, int height) {
  int ends[2];
  if (pipe(ends) != 0) {
    screen.error = "pipe failed";
    return false;
  }
  // Only the write end is handed to Xvfb; marking the read end close-on-exec keeps Xvfb from
  // holding it too.
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(ends[1]),
                                         "-screen", "0", size, "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&screen.pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end, so the read below returns 0 once Xvfb closes or
  // exits, instead of waiting until the timeout.
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    screen.error = "cannot start Xvfb (Debian package xvfb)";
    screen.pid = -1;
    return false;
  }
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  pollfd readable{ends[0], POLLIN, 0};
  const Clock::time_point started = Clock::now();
  // Polls in 200 ms slices for up to 20 s, until a whole line has arrived; a read of 0 or less
  // means the pipe closed early.
  while (secondsSince(started) < 20.0 && number.find('\n') == std::string::npos) {
    if (poll(&readable, 1, 200) <= 0) continue;
    char text[32];
    const ssize_t got = read(ends[0], text, sizeof text);
    if (got <= 0) break;
    number.append(text, static_cast<std::size_t>(got));
  }
  close(ends[0]);
  if (number.find('\n') == std::string::npos) {
    screen.error = "Xvfb did not report a display";
    stop(screen);
    return false;
  }
  // Xvfb writes the number followed by a newline, for example "3\n", which becomes ":3".
  screen.display = ":" + number.substr(0, number.find('\n'));
  screen.width = width;
  screen.height = height;
  // Set in this process so that children spawned later with environ inherit it.
  setenv("DISPLAY", screen.display.c_str(), 1);
  return true;
}

void stop(Screen& screen) {
  if (screen.pid > 0) {
    kill(screen.pid, SIGTERM);
    // A blocking wait so that Xvfb is reaped and not left as a zombie.
    reap(screen.pid, true);
  }
  screen.pid = -1;
}

bool launch(Program& program, const std::vector<std::string>& args, std::string& error) {
  program.outPath = temporaryFile("/tmp/pellux-preview-test-out-XXXXXX");
  program.errPath = temporaryFile("/tmp/pellux-preview-test-err-XXXXXX");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // mkstemp has already created these files, so no O_CREAT is needed; O_TRUNC empties them.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, program.outPath.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, program.errPath.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
#if defined(PELLUX_KEEP_MODULES_LIBRARY)
  // Sanitizer build: libraries stay loaded until exit (keep_modules.c says why).
  std::string asanOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
  for (std::size_t i = 0; i < environment.size(); ++i) {
    if (environment[i].rfind("ASAN_OPTIONS=", 0) == 0) {
      // An existing value is kept and the option appended, so "ASAN_OPTIONS=detect_leaks=1"
      // becomes "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0".
      asanOptions = environment[i] + ":verify_asan_link_order=0";
      environment.erase(environment.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  environment.push_back(asanOptions);
  environment.push_back(std::string("LD_PRELOAD=") + PELLUX_KEEP_MODULES_LIBRARY);
#endif
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  const int spawned =
      posix_spawnp(&program.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawnp returns the error number itself rather than setting errno, so that number is
    // what strerror receives.
    error = "cannot start " + args[0] + ": " + std::strerror(spawned);
    program.pid = -1;
    return false;
  }
  return true;
}

std::string readOut(const Program& program) { return readFile(program.outPath); }
std::string readErr(const Program& program) { return readFile(program.errPath); }

bool running(Program& program) {
  if (program.pid <= 0) return false;
  const int code = reap(program.pid, false);
  if (code == -2) return true;
  // The child is reaped here, so its code is stored and pid cleared; later calls then return false
  // without calling waitpid on a reaped pid.
  program.exitCode = code;
  program.pid = -1;
  return false;
}

bool waitForExit(Program& program, double seconds) {
  const Clock::time_point started = Clock::now();
  while (running(program)) {
    if (secondsSince(started) > seconds) return false;
    pause(0.05);
  }
  return true;
}

void end(Program& program) {
  if (running(program)) {
    kill(program.pid, SIGTERM);
    // Allows 5 s for a clean exit before SIGKILL, then 5 s more for the kill to be reaped.
    if (!waitForExit(program, 5.0)) {
      kill(program.pid, SIGKILL);
      waitForExit(program, 5.0);
    }
  }
  if (!program.outPath.empty()) std::remove(program.outPath.c_str());
  if (!program.errPath.empty()) std::remove(program.errPath.c_str());
}

bool waitForOutput(Program& program, const std::string& text, double seconds, std::size_t from) {
  const Clock::time_point started = Clock::now();
  while (secondsSince(started) < seconds) {
    const std::string out = readOut(program);
    // Reads the whole file again on each 50 ms poll; only text at byte `from` or later counts.
    if (out.size() > from && out.find(text, from) != std::string::npos) return true;
    if (!running(program)) return false;
    pause(0.05);
  }
  return false;
}

bool waitUntil(Program& program, const std::function<bool(const std::string&)>& holds,
               double seconds) {
  const Clock::time_point started = Clock::now();
  while (secondsSince(started) < seconds) {
    if (holds(readOut(program))) return true;
    // One last check on the final output, since the program may have written the answer between
    // the first check and its exit.
    if (!running(program)) return holds(readOut(program));
    pause(0.05);
  }
  return false;
}

namespace {

// Where each whole line that starts with `prefix` begins, oldest first.
std::vector<std::size_t> linesStartingWith(const std::string& output, const std::string& prefix,
                                           std::size_t from = 0) {
  std::vector<std::size_t> found;
  for (std::size_t at = output.find(prefix, from); at != std::string::npos;
       at = output.find(prefix, at + prefix.size())) {
    // A match counts only at the start of a line and only when its line already ends in a newline,
    // which skips a line still being written.
    const bool startsLine = at == 0 || output[at - 1] == '\n';
    if (startsLine && output.find('\n', at) != std::string::npos) found.push_back(at);
  }
  return found;
}

std::string restOfLine(const std::string& output, std::size_t at) {
  // If no newline follows, npos minus at still reaches past the end, so substr takes the rest of
  // the text.
  return output.substr(at, output.find('\n', at) - at);
}

}  // namespace

std::string newestReport(const std::string& output, const std::string& what) {
  const std::vector<std::size_t> lines = linesStartingWith(output, what + " ");
  if (lines.empty()) return "-";
  // Skips the word and its space, so "hover button\n" with what "hover" gives "button".
  return restOfLine(output, lines.back() + what.size() + 1);
}

long long appliedNumber(const std::string& output, const std::string& what, std::size_t from) {
  for (std::size_t at : linesStartingWith(output, "applied ", from)) {
    const std::string line = restOfLine(output, at);  // "applied N WHAT"
    // 8 is the length of "applied "; for "applied 12 size" the next space is at 10, the rest
    // "size" is compared with what, and 12 is returned.
    const std::size_t space = line.find(' ', 8);
    if (space != std::string::npos && line.compare(space + 1, std::string::npos, what) == 0) {
      return std::stoll(line.substr(8, space - 8));
    }
  }
  return -1;
}

void newestShown(const std::string& output, long long& applied, long long& processed) {
  applied = processed = -1;
  const std::vector<std::size_t> lines = linesStartingWith(output, "shown ");
  if (lines.empty()) return;
  // 6 is the length of "shown "; "shown 4 7" sets applied 4 and processed 7, and a value that does
  // not parse is left at -1.
  std::istringstream numbers(restOfLine(output, lines.back() + 6));
  numbers >> applied >> processed;
}

Box layoutBox(const std::string& output, const std::string& key) {
  Box box;
  const std::string prefix = "layout " + key + " ";
  std::size_t at = 0;
  while ((at = output.find(prefix, at)) != std::string::npos) {
    if (at == 0 || output[at - 1] == '\n') {
      // Parses at most 64 characters after the prefix; a line whose four numbers do not all parse
      // leaves the previous box in place, so the newest complete line wins.
      std::istringstream numbers(output.substr(at + prefix.size(), 64));
      Box found;
      if (numbers >> found.x >> found.y >> found.width >> found.height) {
        found.found = true;
        box = found;
      }
    }
    at += prefix.size();
  }
  return box;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), args.begin(), args.end());
  return rendertest::runProgram(command).exitCode == 0;
}

bool screenshot(const Screen& screen, host::Image& out, std::string& error) {
  // ".png" tells ffmpeg which format to write; the file mkstemp created has no suffix and is
  // removed on the next line.
  const std::string path = temporaryFile("/tmp/pellux-preview-shot-XXXXXX") + ".png";
  const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  const rendertest::RunResult grabbed = rendertest::runProgram(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "x11grab",
       "-video_size", size, "-i", screen.display, "-frames:v", "1", path});
  std::remove(path.substr(0, path.size() - 4).c_str());
  if (grabbed.exitCode != 0) {
    error = "ffmpeg x11grab failed: " + grabbed.err;
    return false;
  }
  const bool loaded = host::loadImage(path, out, error);
  std::remove(path.c_str());
  return loaded;
}

host::Image crop(const host::Image& image, const Box& box) {
  host::Image out;
  out.width = box.width;
  out.height = box.height;
  out.rgba.assign(static_cast<std::size_t>(box.width) * box.height * 4, 0);
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      const int sx = box.x + x, sy = box.y + y;
      // Pixels of the box that fall outside the image stay zero; a box at x = -2 gets two zeroed
      // columns on its left.
      if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
      std::memcpy(&out.rgba[(static_cast<std::size_t>(y) * box.width + x) * 4],
                  &image.rgba[(static_cast<std::size_t>(sy) * image.width + sx) * 4], 4);
    }
  }
  return out;
}

}  // namespace desktop
