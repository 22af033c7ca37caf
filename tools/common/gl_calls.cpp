// Counting the plug-in's GL calls under apitrace: the routing of its own lookups (by
// pointing its imported lookup functions at ours), the frame marks, and the reading of the
// trace.
#include "tools/common/gl_calls.h"

#include <EGL/egl.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/host.h"
#include "tools/common/process.h"

namespace glcalls {

namespace {

// parseDump finds these texts inside the dumped glDebugMessageInsert calls; the begin and
// incomplete marks are followed by a label or a reason, which is read up to the closing quote.
constexpr const char* kBeginMark = "pellux-gl-calls begin ";
constexpr const char* kEndMark = "pellux-gl-calls end";
constexpr const char* kIncompleteMark = "pellux-gl-calls incomplete: ";

std::string gIncomplete;

void noteIncomplete(const std::string& reason) {
  // A reason already held is not added again, so many files failing the same way report it once,
  // joined with "; " otherwise.
  if (gIncomplete.find(reason) != std::string::npos) return;
  gIncomplete += (gIncomplete.empty() ? "" : "; ") + reason;
}

// A GL entry point ("glDrawArrays"), not a window-system function ("glXSwapBuffers").
bool isGlFunction(const char* name) {
  // The upper-case third letter alone would admit "glXSwapBuffers", so the glX family is excluded
  // separately; "glue" fails on its lower-case 'u'.
  return name && name[0] == 'g' && name[1] == 'l' && name[2] >= 'A' && name[2] <= 'Z' &&
         std::strncmp(name, "glX", 3) != 0;
}

bool isProcAddressName(const char* name) {
  return name && (std::strcmp(name, "eglGetProcAddress") == 0 ||
                  std::strcmp(name, "glXGetProcAddress") == 0 ||
                  std::strcmp(name, "glXGetProcAddressARB") == 0);
}

// The one lookup the routed files get: the process's eglGetProcAddress, which a preloaded
// apitrace answers with its recording functions.
void* routedProcAddress(const char* name) {
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// A GL function the library has is answered with the routed one; one it lacks stays
// missing, since loaders read a null answer as "not supported".
void* routedDlsym(void* handle, const char* name) {
  // Asking dlsym for a lookup function gives ours, so a loader that fetches eglGetProcAddress by
  // name still has every later lookup routed.
  if (isProcAddressName(name)) return reinterpret_cast<void*>(&routedProcAddress);
  void* found = dlsym(handle, name);
  if (found && isGlFunction(name)) {
    // With no answer from the routed lookup, the library's own function is returned: the call
    // works but is not recorded.
    if (void* routed = routedProcAddress(name)) return routed;
  }
  return found;
}

struct Route {
  const char* import;
  void* replacement;
};
// routeFile matches each imported symbol's name against every entry here and points the matching
// slot at its replacement.
const Route kRoutes[] = {
    {"dlsym", reinterpret_cast<void*>(&routedDlsym)},
    {"eglGetProcAddress", reinterpret_cast<void*>(&routedProcAddress)},
    {"glXGetProcAddress", reinterpret_cast<void*>(&routedProcAddress)},
    {"glXGetProcAddressARB", reinterpret_cast<void*>(&routedProcAddress)},
};

// The GL implementation and the C and C++ runtimes a plug-in's load may bring in: their own
// lookups find the driver and must stay as they are.
bool isSystemLibrary(const char* path) {
  // Only the name after the last slash is compared; prefixes keep their dot where needed, so
  // "libcurl" does not match "libc.".
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  static const char* const kPrefixes[] = {"libGL",   "libEGL",   "libOpenGL", "libgbm",
                                          "libglapi", "libc.",   "libdl.",    "libm.",
                                          "libpthread", "ld-linux", "libstdc++", "libgcc_s",
                                          "libdrm",  "libX",     "libxcb",    "libwayland"};
  for (const char* prefix : kPrefixes) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  return std::strstr(name, "mesa") != nullptr || std::strstr(name, "_dri") != nullptr;
}

#if defined(__x86_64__)
// Only relocations of these two types fill a slot the file reads an imported address from; all
// others are skipped.
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT, kGlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT, kGlobalData = R_AARCH64_GLOB_DAT;
#endif

#if defined(__x86_64__) || defined(__aarch64__)
// The file's read-only-after-relocation span, which must be made writable for a moment.
struct Relro {
  // from and to stay 0 when the file has no PT_GNU_RELRO segment, so every slot then counts as
  // writable.
  ElfW(Addr) base = 0, from = 0, to = 0;
};

int findRelro(dl_phdr_info* info, std::size_t, void* data) {
  auto* relro = static_cast<Relro*>(data);
  // Other files return 0 to keep dl_iterate_phdr going; the file whose load address matches
  // returns 1 to stop it.
  if (info->dlpi_addr != relro->base) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_GNU_RELRO) continue;
    relro->from = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
    relro->to = relro->from + info->dlpi_phdr[i].p_memsz;
  }
  return 1;
}

bool writeSlot(void** slot, void* value, const Relro& relro) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(slot);
  // Masking with page-1 rounds the slot down to its page: with 4096-byte pages, 0x7f1234567a18
  // gives 0x7f1234567000, the one page opened for writing.
  void* first = reinterpret_cast<void*>(address & ~(page - 1));
  const bool readOnly = address >= relro.from && address < relro.to;
  if (readOnly && mprotect(first, page, PROT_READ | PROT_WRITE) != 0) return false;
  *slot = value;
  // The page goes back to read-only so the relro protection holds after the write.
  if (readOnly) mprotect(first, page, PROT_READ);
  return true;
}

// Points the file's imports of the lookup functions at ours; false when a slot could not
// be written.
bool routeFile(const link_map* file) {
  // Relocation offsets are relative to l_addr, the file's load bias; base + r_offset is the slot
  // in memory.
  const ElfW(Addr) base = file->l_addr;
  // The loader has shifted these addresses by the load address on this platform; a value
  // below it is still the file's own.
  const auto loaded = [base](ElfW(Addr) a) { return a < base ? a + base : a; };
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela)* tables[2] = {nullptr, nullptr};
  std::size_t sizes[2] = {0, 0};
  // DT_RELA holds the data relocations and DT_JMPREL the PLT ones; both tables are scanned since
  // an import can sit in either.
  for (const ElfW(Dyn)* d = file->l_ld; d && d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(loaded(d->d_un.d_ptr)); break;
      case DT_STRTAB: names = reinterpret_cast<const char*>(loaded(d->d_un.d_ptr)); break;
      case DT_RELA: tables[0] = reinterpret_cast<const ElfW(Rela)*>(loaded(d->d_un.d_ptr)); break;
      case DT_RELASZ: sizes[0] = d->d_un.d_val; break;
      case DT_JMPREL: tables[1] = reinterpret_cast<const ElfW(Rela)*>(loaded(d->d_un.d_ptr)); break;
      case DT_PLTRELSZ: sizes[1] = d->d_un.d_val; break;
      default: break;
    }
  }
  if (!symbols || !names) return true;  // it imports nothing
  Relro relro;
  relro.base = base;
  // link_map carries no program headers, so the relro span is found by walking the loaded files
  // for the one at this base.
  dl_iterate_phdr(findRelro, &relro);
  bool ok = true;
  for (int t = 0; t < 2; ++t) {
    // The entry count is the byte size over the entry size: a DT_PLTRELSZ of 480 with 24-byte
    // Elf64_Rela entries gives 20.
    for (std::size_t i = 0; tables[t] && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& r = tables[t][i];
      const unsigned type = ELF64_R_TYPE(r.r_info);
      if (type != kJumpSlot && type != kGlobalData) continue;
      const char* name = names + symbols[ELF64_R_SYM(r.r_info)].st_name;
      for (const Route& route : kRoutes) {
        if (std::strcmp(name, route.import) != 0) continue;
        // writeSlot runs before the &&, so a failed write leaves ok false while later slots are
        // still tried.
        ok = writeSlot(reinterpret_cast<void**>(base + r.r_offset), route.replacement, relro) && ok;
      }
    }
  }
  return ok;
}
#endif

// The plug-in file and what its loading brought in after it, GL's own aside.
void routeLoaded(void* module) {
#if defined(__x86_64__) || defined(__aarch64__)
  link_map* file = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &file) != 0 || !file) {
    noteIncomplete("the plug-in file's loader record could not be read");
    return;
  }
  for (const link_map* f = file; f; f = f->l_next) {
    // The plug-in file itself is routed even if its name looks like a system library; the other
    // system libraries keep their lookups.
    if (f != file && isSystemLibrary(f->l_name)) continue;
    if (!routeFile(f)) {
      noteIncomplete(std::string("the GL lookups of ") + f->l_name + " could not be routed");
    }
  }
#else
  (void)module;
  noteIncomplete("this build cannot route a plug-in's own GL lookups, so a plug-in that loads "
                 "GL itself shows only its linked calls");
#endif
}

using DebugMessageInsertFn = void (*)(unsigned, unsigned, unsigned, unsigned, int, const char*);
// The GL debug-output enums for an application-sourced marker of notification severity, given as
// numbers since no GL header is included.
constexpr unsigned kDebugSourceApplication = 0x824A, kDebugTypeMarker = 0x8268,
                   kDebugSeverityNotification = 0x826B;

bool mark(const std::string& text) {
  // Looked up once, through eglGetProcAddress, so under apitrace the insert is itself recorded and
  // appears in the dump; without it every mark returns false.
  static const auto insert =
      reinterpret_cast<DebugMessageInsertFn>(eglGetProcAddress("glDebugMessageInsert"));
  if (!insert) return false;
  // Length -1 makes GL read the text up to its terminating null.
  insert(kDebugSourceApplication, kDebugTypeMarker, 0, kDebugSeverityNotification, -1,
         text.c_str());
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Steps back one newline per line: for "a\nb\nc" and count 2, at goes 5, 3, 1 and "b\nc" is
// returned; text with fewer lines comes back whole.
std::string lastLines(const std::string& text, int count) {
  std::size_t at = text.size();
  while (count-- > 0 && at > 0) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at + 1);
}

// Runs `arguments` to its end with stdout and stderr into `outputPath`. False when it could
// not start: `error` says why, `notFound` when it is not on PATH.
bool runToEnd(const std::vector<std::string>& arguments, const std::string& outputPath,
              toolproc::Exit& ended, bool& notFound, std::string& error) {
  toolproc::Process child;
  toolproc::Streams streams;
  streams.outputPath = outputPath;
  const bool started = child.start(arguments, streams, error);
  // notFound is read whether or not the start succeeded; ended is set only when the child ran.
  notFound = child.notFound();
  if (started) ended = child.wait();
  return started;
}

}  // namespace

void routeLookups() { host::setModuleLoadedHook(routeLoaded); }

std::string incompleteReason() { return gIncomplete; }

bool markBegin(const std::string& label) { return mark(kBeginMark + label); }

void markEnd() { mark(kEndMark); }

void markIncomplete(const std::string& reason) { mark(kIncompleteMark + reason); }

// The name is everything before the first '(': "glDrawArrays(GL_TRIANGLES, 0, 3)" gives
// "glDrawArrays".
std::string callName(const std::string& call) { return call.substr(0, call.find('(')); }

std::map<std::string, int> countByName(const MarkedFrame& frame) {
  std::map<std::string, int> counts;
  for (const std::string& call : frame.calls) ++counts[callName(call)];
  return counts;
}

// Only calls between a begin mark and the next end mark form a frame; a second begin drops the
// open frame's calls, and a frame never ended is not added.
Trace parseDump(const std::string& dumpText) {
  Trace trace;
  MarkedFrame current;
  bool inFrame = false;
  std::istringstream lines(dumpText);
  std::string line;
  while (std::getline(lines, line)) {
    // "<call number> <function>(<arguments>)"; anything else is not a call.
    std::size_t at = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    // "12 glClear(16384)" has digits up to index 2 and a space there, so the call kept is
    // "glClear(16384)".
    if (at == 0 || at >= line.size() || line[at] != ' ') continue;
    const std::string call = line.substr(at + 1);
    if (call.find('(') == std::string::npos) continue;
    if (callName(call) == "glDebugMessageInsert") {
      const std::size_t begin = call.find(kBeginMark);
      const std::size_t incomplete = call.find(kIncompleteMark);
      if (begin != std::string::npos) {
        const std::size_t from = begin + std::strlen(kBeginMark);
        current = MarkedFrame{call.substr(from, call.find('"', from) - from), {}};
        inFrame = true;
        continue;
      }
      if (call.find(kEndMark) != std::string::npos) {
        if (inFrame) trace.frames.push_back(current);
        inFrame = false;
        continue;
      }
      if (incomplete != std::string::npos) {
        const std::size_t from = incomplete + std::strlen(kIncompleteMark);
        // Each incomplete mark overwrites the last, so the trace keeps the final one.
        trace.incomplete = call.substr(from, call.find('"', from) - from);
        continue;
      }
    }
    // The marks themselves are never counted; any other glDebugMessageInsert inside a frame is.
    if (inFrame) current.calls.push_back(call);
  }
  return trace;
}

bool traceProgram(const std::vector<std::string>& command, Trace& out, bool& missing,
                  std::string& error) {
  missing = false;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellux-gl-calls-XXXXXX";
  // mkdtemp rewrites the six Xs in place, so folder then holds the created folder's real path.
  if (!mkdtemp(folder.data())) {
    error = "mkdtemp: " + std::string(std::strerror(errno));
    return false;
  }
  const std::string tracePath = folder + "/frames.trace";
  const std::string logPath = folder + "/trace.log";
  const std::string dumpPath = folder + "/dump.txt";

  // apitrace runs the command and records its EGL and GL calls to tracePath; the command's own
  // output goes to logPath for the failure message.
  std::vector<std::string> traced = {"apitrace", "trace", "--api", "egl", "-o", tracePath};
  traced.insert(traced.end(), command.begin(), command.end());
  bool notFound = false, ok = false;
  toolproc::Exit ended;
  if (!runToEnd(traced, logPath, ended, notFound, error)) {
    missing = notFound;
    if (notFound) error = "apitrace is not on PATH (Debian package apitrace)";
  } else if (!ended.success()) {
    error = "the traced run failed (" + ended.describe() + "); its last output:\n" +
            lastLines(readFile(logPath), 10);
  } else if (!runToEnd({"apitrace", "dump", "--color=never", "--multiline=false", tracePath},
                       dumpPath, ended, notFound, error) ||
             !ended.success()) {
    // When the dump could not start, ended still holds the traced run's successful exit, so the
    // start error is shown; otherwise the dump's own exit is described.
    error = "apitrace dump failed" + (ended.success() ? ": " + error : " (" + ended.describe() + ")");
  } else {
    out = parseDump(readFile(dumpPath));
    // A run with no complete marked frame fails even though both commands succeeded.
    ok = !out.frames.empty();
    if (!ok) error = "the trace holds no marked frames";
  }
  // The files and folder are removed on every path past mkdtemp, success or not; removing a file
  // never written fails quietly.
  for (const std::string& path : {tracePath, logPath, dumpPath}) std::remove(path.c_str());
  rmdir(folder.c_str());
  return ok;
}

}  // namespace glcalls
