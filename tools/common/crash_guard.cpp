// The crash handler: no allocation, no stdio, no locks once a signal arrives.
#include "tools/common/crash_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/host.h"
#include "tools/common/rules.h"

namespace crashguard {

namespace {

constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;

enum Kind : int { kFile, kFolder, kEmptyFolder };

// Filled and cleared by the tool's own threads; read by the handler. A slot's flag is set
// only after its name is complete; `order` tells which folder was made inside which.
struct Slot {
  std::atomic<bool> used{false};
  int kind = kFile;
  long long order = 0;
  char path[kPathBytes] = {};
};
Slot gSlots[kSlots];
std::atomic<long long> gOrder{0};
std::atomic<int> gChildren[16];  // 0: a free slot
const char* gProgram = "";
thread_local volatile long long tFrame = -1;

// The stop signals' state.
std::atomic<int> gStopSignal{0};
std::atomic<bool> gStopRequested{false};
std::atomic<bool> gFinishing{false};
std::atomic<long long> gFrameStartNs{0};     // when the current frame began; 0 between frames
std::atomic<long long> gLongestFrameNs{0};
std::atomic<long long> gCurrentFrame{-1};
int gWake[2] = {-1, -1};  // the handler's byte to the watching thread
pthread_t gMainThread;

long long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A message built on the stack, cut at its capacity.
struct Message {
  char text[kPathBytes + 512];
  std::size_t length = 0;
  void add(const char* part) {
    while (*part && length < sizeof text) text[length++] = *part++;
  }
  void add(unsigned long long number) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0);
    while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  }
};

// "the plug-in's process call of frame 3" / "the call with code 7", of this thread.
void addCallInFlight(Message& m, std::uint32_t code) {
  if (const char* name = callName(code)) {
    m.add(name);
  } else {
    m.add("the call with code ");
    m.add(static_cast<unsigned long long>(code));
  }
  if (tFrame >= 0) {
    m.add(" of frame ");
    m.add(static_cast<unsigned long long>(tFrame));
  }
}

// Removes every entry of a folder of ours, then the folder; false when something new went
// in meanwhile.
bool emptyAndRemove(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char entries[4096];
    for (int rounds = 0; rounds < 100000; ++rounds) {
      const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        // struct linux_dirent64: inode, offset, record length, type, name.
        unsigned short length = 0;
        std::memcpy(&length, entries + at + 16, sizeof length);
        const char* name = entries + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
        at += length;
      }
    }
    close(fd);
  }
  return rmdir(path) == 0 || errno == ENOENT;
}

// Kills the children and removes the registered files and folders (made folders last, the
// innermost first).
void cleanUp() {
  for (std::atomic<int>& child : gChildren) {
    const int pid = child.load();
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (Slot& slot : gSlots) {
    if (slot.used.load() && slot.kind == kFile) unlink(slot.path);
  }
  // Another thread of the tool may still put a file in (an encoder thread finishing a
  // frame): the folder is emptied again until it is gone.
  for (Slot& slot : gSlots) {
    if (!slot.used.load() || slot.kind != kFolder) continue;
    for (int attempt = 0; attempt < 200 && !emptyAndRemove(slot.path); ++attempt) {
      const timespec pause{0, 5000000};
      nanosleep(&pause, nullptr);
    }
  }
  for (;;) {
    Slot* innermost = nullptr;
    for (Slot& slot : gSlots) {
      if (slot.used.load() && slot.kind == kEmptyFolder &&
          (!innermost || slot.order > innermost->order)) {
        innermost = &slot;
      }
    }
    if (!innermost) break;
    rmdir(innermost->path);  // fails, as it should, when something else went in
    innermost->used.store(false);
  }
}

[[noreturn]] void cleanUpAndExit(int code) {
  cleanUp();
  _exit(code);
}

// What a restart needs, copied in beforehand: the argument vector (pointers into `text`,
// room left for the two arguments the crash adds), the session file's name and its text.
// Two plans, so that the handler always finds a whole one while the next is written.
constexpr std::size_t kPlanBytes = 1 << 18;
constexpr int kPlanArguments = 64;
struct RestartPlan {
  char text[kPlanBytes];
  char* argv[kPlanArguments + 3];
  int argc = 0;
  const char* sessionPath = nullptr;
  const char* session = nullptr;
  std::size_t sessionLength = 0;
};
RestartPlan gPlans[2];
std::atomic<int> gActivePlan{-1};  // -1: no restart
char gCrashLine[kPathBytes + 512];

// Writes the session and executes the plan; returns only when it could not.
void restart(const Message& m) {
  const int active = gActivePlan.load();
  if (active < 0) return;
  RestartPlan& plan = gPlans[active];
  const int fd = open(plan.sessionPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (std::size_t done = 0; done < plan.sessionLength;) {
    const ssize_t wrote = write(fd, plan.session + done, plan.sessionLength - done);
    if (wrote <= 0) {
      close(fd);
      return;
    }
    done += static_cast<std::size_t>(wrote);
  }
  close(fd);
  // The line without the program's name before it and the line end after it.
  const std::size_t skip = std::strlen(gProgram) + 2;
  std::size_t length = 0;
  for (std::size_t i = skip; i < m.length && m.text[i] != '\n'; ++i) {
    gCrashLine[length++] = m.text[i];
  }
  gCrashLine[length] = '\0';
  static char afterCrash[] = "--after-crash";
  plan.argv[plan.argc] = afterCrash;
  plan.argv[plan.argc + 1] = gCrashLine;
  plan.argv[plan.argc + 2] = nullptr;
  // The new program starts with standard input and output only (a descriptor left open
  // without close-on-exec, a window system's connection say, would keep the old window),
  // and with no signal blocked, as this handler's is.
  if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
    for (int descriptor = 3; descriptor < 65536; ++descriptor) close(descriptor);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(plan.argv[0], plan.argv);
}

void say(const Message& m) {
  ssize_t ignored = write(STDERR_FILENO, m.text, m.length);
  (void)ignored;
}

// The crashing thread's program counter, stack pointer and (where the call instruction
// keeps it in a register) return address, from the context the kernel hands the handler.
struct Registers {
  std::uintptr_t pc = 0, sp = 0, link = 0;
  bool known = false;
};

Registers registersOf(const void* context) {
  Registers r;
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (!uc) return r;
#if defined(__x86_64__)
  r.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  r.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  r.known = true;
#elif defined(__aarch64__)
  r.pc = uc->uc_mcontext.pc;
  r.sp = uc->uc_mcontext.sp;
  r.link = uc->uc_mcontext.regs[30];
  r.known = true;
#endif
  return r;
}

// The return address of a call that jumped to where no code is: on x86-64 the call has just
// pushed it, so it is the word at the stack pointer (a stack the thread was using, so it is
// readable); on AArch64 it is in the link register.
std::uintptr_t returnAddress(const Registers& r) {
#if defined(__x86_64__)
  return *reinterpret_cast<const std::uintptr_t*>(r.sp);
#else
  return r.link;
#endif
}

void addHex(Message& m, std::uintptr_t number) {
  char digits[host::kHexBytes];
  m.add(host::hexText(number, digits));
}

// " in Function+0x1c (TestCrash.so)" from the program counter. A fault on fetching the
// instruction itself (the faulting address is the program counter: a call through a null
// or stale function pointer) is in no function, so the caller is named instead.
// True when the fault, or the caller of the code that is not there, is the plug-in's.
bool addPlace(Message& m, int signal, const siginfo_t* info, const void* context) {
  const Registers r = registersOf(context);
  if (!r.known) return false;
  char place[1024];
  if (host::describeCodeAddress(r.pc, place, sizeof place)) {
    m.add(" in ");
    m.add(place);
    return true;
  }
  m.add(" at address ");
  addHex(m, r.pc);
  const bool noCodeThere = (signal == SIGSEGV || signal == SIGBUS) && info &&
                           reinterpret_cast<std::uintptr_t>(info->si_addr) == r.pc;
  if (!noCodeThere) {
    m.add(", outside the plug-in's code");
    return false;
  }
  m.add(", where there is no code (a call through a null or stale function pointer); the caller,"
        " from its return address: ");
  const std::uintptr_t caller = returnAddress(r);
  if (host::describeCodeAddress(caller, place, sizeof place)) {
    m.add(place);
    return true;
  }
  addHex(m, caller);
  m.add(", outside the plug-in's code");
  return false;
}

void onCrash(int signal, siginfo_t* info, void* context) {
  Message m;
  m.add(gProgram);
  m.add(": ");
  const std::uint32_t code = host::callInFlight();
  if (code == host::kNoCallInFlight) {
    m.add("crashed outside any plug-in call (signal ");
    m.add(static_cast<unsigned long long>(signal));
    m.add(")");
  } else {
    m.add("the plug-in crashed in ");
    addCallInFlight(m, code);
    m.add(" (signal ");
    m.add(static_cast<unsigned long long>(signal));
    m.add(")");
  }
  const bool inPlugin = addPlace(m, signal, info, context) || code != host::kNoCallInFlight;
  m.add("\n");
  say(m);
  cleanUp();
  if (inPlugin) restart(m);
  _exit(toolrules::exitForSignal(signal));
}

// A stop the tool does not wait for: the second signal, or the first one carried to the
// main thread by the watcher when the tool did not come back in time.
[[noreturn]] void stopNow() {
  const int signal = gStopSignal.load();
  Message m;
  m.add(gProgram);
  m.add(": stopped by ");
  m.add(stopWords(signal));
  const std::uint32_t code = host::callInFlight();
  if (code != host::kNoCallInFlight) {
    m.add(" while the plug-in was in its ");
    addCallInFlight(m, code);
    m.add(", which did not return in time");
  }
  m.add("; the unfinished output is removed, and any file it was to replace is kept\n");
  say(m);
  cleanUpAndExit(toolrules::exitForSignal(signal));
}

void onStop(int signal) {
  const int saved = errno;
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, signal)) {
    gStopRequested.store(true);
    const char byte = 1;
    ssize_t ignored = write(gWake[1], &byte, 1);
    (void)ignored;
    errno = saved;
    return;
  }
  stopNow();
}

// Waits for a stop signal, then gives the tool its time to act on it.
void watchForStop() {
  char byte = 0;
  while (read(gWake[0], &byte, 1) < 0 && errno == EINTR) {
  }
  const long long signalled = nowNs();
  constexpr long long kFloorNs = 2000000000LL;
  for (;;) {
    if (gFinishing.load()) return;
    const long long now = nowNs();
    const long long frameStart = gFrameStartNs.load();
    const long long frameLimit = 3 * gLongestFrameNs.load();
    const bool frameOverdue = frameStart == 0 || now - frameStart > frameLimit;
    if (now - signalled > kFloorNs && frameOverdue) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The handler runs on the main thread, where the plug-in's call is, and ends the process.
  pthread_kill(gMainThread, gStopSignal.load());
}

bool registerName(const std::string& path, int kind) {
  if (path.empty() || path.size() >= kPathBytes) return false;
  for (Slot& slot : gSlots) {
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.kind = kind;
    slot.order = ++gOrder;
    slot.used.store(true);
    return true;
  }
  return false;
}

}  // namespace

void install(const char* program) {
  gProgram = program;
  gMainThread = pthread_self();
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  // A crash inside the handler ends the process plainly.
  action.sa_flags = SA_RESETHAND | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

void setFrame(long long frame) {
  tFrame = frame;
  const long long previous = gCurrentFrame.exchange(frame);
  if (previous == frame) return;
  const long long now = nowNs();
  const long long started = gFrameStartNs.exchange(frame >= 0 ? now : 0);
  if (started != 0 && now - started > gLongestFrameNs.load()) gLongestFrameNs.store(now - started);
}

bool removeOnCrash(const std::string& path) { return registerName(path, kFile); }
bool removeFolderOnCrash(const std::string& path) { return registerName(path, kFolder); }
bool removeEmptyFolderOnCrash(const std::string& path) {
  return registerName(path, kEmptyFolder);
}

void keepOnCrash(const std::string& path) {
  for (Slot& slot : gSlots) {
    if (slot.used.load() && path == slot.path) slot.used.store(false);
  }
}

void endOnCrash(int pid) {
  for (std::atomic<int>& child : gChildren) {
    int free = 0;
    if (child.compare_exchange_strong(free, pid)) return;
  }
}

void forgetChild(int pid) {
  for (std::atomic<int>& child : gChildren) {
    int expected = pid;
    child.compare_exchange_strong(expected, 0);
  }
}

const char* callName(unsigned code) {
  namespace c = host::code;
  switch (code) {
    case c::kProcessOpenGl: return "process call";
    case c::kInstantiateGl: return "instantiate call";
    case c::kDeinstantiateGl: return "deinstantiate call";
    case c::kInitialise: return "initialise call";
    case c::kDeinitialise: return "deinitialise call";
    case c::kSetParameter: return "set-parameter call";
    case c::kGetParameter: return "get-parameter call";
    case c::kSetParameterElementValue: return "buffer-element call";
    case c::kGetParameterEvents: return "parameter-events call";
    case c::kSetBeatInfo: return "beat call";
    case c::kSetTime: return "time call";
    case c::kResize: return "resize call";
    case c::kGetThumbnail: return "thumbnail call";
    case c::kGetInfo: return "info call";
    default: return nullptr;
  }
}

bool restartOnCrash(const std::vector<std::string>& arguments, const std::string& sessionPath,
                    const std::string& sessionText) {
  if (arguments.empty()) {
    gActivePlan.store(-1);
    return true;
  }
  std::size_t bytes = sessionPath.size() + 1 + sessionText.size();
  for (const std::string& argument : arguments) bytes += argument.size() + 1;
  if (arguments.size() > static_cast<std::size_t>(kPlanArguments) || bytes > kPlanBytes) {
    gActivePlan.store(-1);
    return false;
  }
  // The same plan as the one ready: nothing to copy.
  const int active = gActivePlan.load();
  if (active >= 0) {
    const RestartPlan& ready = gPlans[active];
    bool same = ready.argc == static_cast<int>(arguments.size()) && sessionPath == ready.sessionPath &&
                sessionText.compare(0, std::string::npos, ready.session, ready.sessionLength) == 0;
    for (int i = 0; same && i < ready.argc; ++i) same = arguments[i] == ready.argv[i];
    if (same) return true;
  }
  RestartPlan& plan = gPlans[active == 0 ? 1 : 0];
  char* at = plan.text;
  const auto keep = [&at](const std::string& text) {
    char* kept = at;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    at += text.size() + 1;
    return kept;
  };
  plan.argc = static_cast<int>(arguments.size());
  for (int i = 0; i < plan.argc; ++i) plan.argv[i] = keep(arguments[i]);
  plan.sessionPath = keep(sessionPath);
  plan.session = keep(sessionText);
  plan.sessionLength = sessionText.size();
  gActivePlan.store(active == 0 ? 1 : 0);
  return true;
}

void handleStopSignals() {
  if (pipe2(gWake, O_CLOEXEC) != 0) return;  // the signals keep their default action
  std::thread(watchForStop).detach();
  struct sigaction action {};
  action.sa_handler = onStop;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

const std::atomic<bool>& stopRequested() { return gStopRequested; }

int stopSignal() { return gStopSignal.load(); }

int stopExitCode() { return toolrules::exitForSignal(gStopSignal.load()); }

const char* stopWords(int signal) {
  switch (signal) {
    case SIGINT: return "Ctrl-C";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP (the terminal closed)";
    default: return "a signal";
  }
}

void finishing() { gFinishing.store(true); }

}  // namespace crashguard
