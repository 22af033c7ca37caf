// The crash handler: no allocation, no stdio, no locks once a signal arrives.
#include "tools/common/crash_guard.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/host.h"
#include "tools/common/rules.h"

namespace crashguard {

namespace {

constexpr int kSlots = 8;
constexpr std::size_t kPathBytes = 4096;

// Filled and cleared by the tool's own threads; read by the handler. A slot's flag is set
// only after its name is complete.
struct Slot {
  std::atomic<bool> used{false};
  char path[kPathBytes] = {};
};
Slot gSlots[kSlots];
std::atomic<int> gChildren[16];  // 0: a free slot
struct Sequence {
  char prefix[kPathBytes] = {};
  char suffix[256] = {};
  int digits = 0;
  std::atomic<long long> written{0};
  std::atomic<bool> used{false};
};
Sequence gSequence;
const char* gProgram = "";
thread_local volatile long long tFrame = -1;

// A message built on the stack, cut at its capacity.
struct Message {
  char text[kPathBytes + 512];
  std::size_t length = 0;
  void add(const char* part) {
    while (*part && length < sizeof text) text[length++] = *part++;
  }
  void add(unsigned long long number) { addPadded(number, 1); }
  // At least `width` digits, zeros in front.
  void addPadded(unsigned long long number, int width) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0);
    while (n < width && n < 24) digits[n++] = '0';
    while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  }
};

void onCrash(int signal) {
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
    m.add(" (signal ");
    m.add(static_cast<unsigned long long>(signal));
    m.add(")");
  }
  m.add("\n");
  ssize_t ignored = write(STDERR_FILENO, m.text, m.length);
  (void)ignored;
  for (std::atomic<int>& child : gChildren) {
    const int pid = child.load();
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (Slot& slot : gSlots) {
    if (slot.used.load()) unlink(slot.path);
  }
  if (gSequence.used.load()) {
    for (long long k = 0; k < gSequence.written.load(); ++k) {
      Message name;
      name.add(gSequence.prefix);
      name.addPadded(static_cast<unsigned long long>(k), gSequence.digits);
      name.add(gSequence.suffix);
      if (name.length < sizeof name.text) {
        name.text[name.length] = '\0';
        unlink(name.text);
      }
    }
  }
  _exit(toolrules::exitForSignal(signal));
}

}  // namespace

void install(const char* program) {
  gProgram = program;
  struct sigaction action {};
  action.sa_handler = onCrash;
  action.sa_flags = SA_RESETHAND;  // a crash inside the handler ends the process plainly
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

void setFrame(long long frame) { tFrame = frame; }

bool removeOnCrash(const std::string& path) {
  if (path.empty() || path.size() >= kPathBytes) return false;
  for (Slot& slot : gSlots) {
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return true;
  }
  return false;
}

void keepOnCrash(const std::string& path) {
  for (Slot& slot : gSlots) {
    if (slot.used.load() && path == slot.path) slot.used.store(false);
  }
}

void removeSequenceOnCrash(const std::string& prefix, int digits, const std::string& suffix) {
  if (prefix.size() >= sizeof gSequence.prefix || suffix.size() >= sizeof gSequence.suffix) return;
  gSequence.used.store(false);
  std::memcpy(gSequence.prefix, prefix.c_str(), prefix.size() + 1);
  std::memcpy(gSequence.suffix, suffix.c_str(), suffix.size() + 1);
  gSequence.digits = digits;
  gSequence.written.store(0);
  gSequence.used.store(true);
}

void sequenceWritten(long long count) { gSequence.written.store(count); }

void keepSequence() { gSequence.used.store(false); }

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

}  // namespace crashguard
