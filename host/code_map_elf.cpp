// Where an address of a loaded plug-in's code lies, for a crash handler that names the
// faulting function. Everything the lookup needs is read when the library loads: its load
// address and the span of its segments (from the loader's record and the file's program
// headers) and its functions (the file's symbol table, or only its exports when stripped),
// demangled then. The lookup reads only that table, so it is safe in a signal handler: no
// lock, no allocation, no call into the loader. dladdr would take the loader's lock (held by
// a dlopen on another thread, or by the crashing plug-in's own constructors) and knows only
// exported names.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/library_platform.h"

namespace host {

namespace {

struct Function {
  std::uintptr_t start = 0, size = 0;
  std::size_t name = 0;  // offset in CodeMap::names
};

struct CodeMap {
  std::atomic<bool> used{false};
  void* module = nullptr;
  std::uintptr_t low = 0, high = 0;  // the loaded segments' span
  std::uintptr_t base = 0;           // what the file's addresses are shifted by
  std::string library;               // the file's name without its folders
  std::vector<Function> functions;   // sorted by start
  std::string names;                 // nul-separated
};

constexpr int kMaps = 8;  // plug-ins loaded at once
CodeMap gMaps[kMaps];
std::atomic<int> gReaders{0};  // lookups under way; a map is emptied only when none is

std::string demangled(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && readable ? readable : name;
  std::free(readable);
  return text;
}

template <typename T>
bool readAt(const std::vector<char>& file, std::size_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

// The segments' span and the functions of a 64-bit ELF file, as loaded at `base`.
bool readElf(const std::string& path, CodeMap& map) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  Elf64_Ehdr header{};
  if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!readAt(file, header.e_phoff + i * sizeof segment, segment)) return false;
    if (segment.p_type != PT_LOAD) continue;
    low = std::min<std::uintptr_t>(low, segment.p_vaddr);
    high = std::max<std::uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
  }
  if (high == 0) return false;
  map.low = map.base + low;
  map.high = map.base + high;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) return false;
  }
  // The full symbol table when the file has one; a stripped file keeps its exports only.
  const Elf64_Shdr* symbols = nullptr;
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type == SHT_SYMTAB || (s.sh_type == SHT_DYNSYM && !symbols)) symbols = &s;
  }
  if (!symbols || symbols->sh_link >= sections.size()) return true;
  const Elf64_Shdr& strings = sections[symbols->sh_link];
  for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols->sh_size; at += sizeof(Elf64_Sym)) {
    Elf64_Sym symbol{};
    if (!readAt(file, symbols->sh_offset + at, symbol)) break;
    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
        symbol.st_value == 0 || symbol.st_name >= strings.sh_size) {
      continue;
    }
    const std::size_t nameAt = strings.sh_offset + symbol.st_name;
    if (nameAt >= file.size()) continue;
    const char* name = file.data() + nameAt;
    if (!std::memchr(name, '\0', file.size() - nameAt)) continue;
    map.functions.push_back({map.base + symbol.st_value, symbol.st_size, map.names.size()});
    map.names += demangled(name);
    map.names += '\0';
  }
  std::sort(map.functions.begin(), map.functions.end(),
            [](const Function& a, const Function& b) { return a.start < b.start; });
  return true;
}

// Appends to a fixed buffer, cut at its capacity (the lookup's only way of writing).
struct Writer {
  char* out;
  std::size_t capacity, length = 0;
  void add(const char* text) {
    while (*text && length + 1 < capacity) out[length++] = *text++;
    out[length] = '\0';
  }
  void addHex(std::uintptr_t number) {
    char digits[kHexBytes];
    add(hexText(number, digits));
  }
};

// The function of `map` that holds `address`, or null.
const Function* functionAt(const CodeMap& map, std::uintptr_t address) {
  const auto after = std::upper_bound(
      map.functions.begin(), map.functions.end(), address,
      [](std::uintptr_t a, const Function& f) { return a < f.start; });
  if (after == map.functions.begin()) return nullptr;
  const Function& f = *std::prev(after);
  return address < f.start + std::max<std::uintptr_t>(f.size, 1) ? &f : nullptr;
}

}  // namespace

const char* hexText(std::uintptr_t number, char (&out)[kHexBytes]) {
  int n = kHexBytes - 1;
  out[n] = '\0';
  do {
    out[--n] = "0123456789abcdef"[number % 16];
    number /= 16;
  } while (number > 0);
  out[--n] = 'x';
  out[--n] = '0';
  return out + n;
}

void noteLoadedModule(void* module, const std::string& path) {
  link_map* loaded = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &loaded) != 0 || !loaded) return;
  for (CodeMap& map : gMaps) {
    if (map.used.load() || map.module) continue;
    map.module = module;
    map.base = loaded->l_addr;
    map.library = path.substr(path.find_last_of('/') + 1);
    if (readElf(path, map)) {
      map.used.store(true);
    } else {
      map.functions.clear();
      map.names.clear();
      map.module = nullptr;
    }
    return;
  }
}

void forgetLoadedModule(void* module) {
  for (CodeMap& map : gMaps) {
    if (map.module != module) continue;
    map.used.store(false);
    while (gReaders.load() > 0) std::this_thread::yield();
    map.functions.clear();
    map.names.clear();
    map.library.clear();
    map.module = nullptr;
  }
}

bool describeCodeAddress(std::uintptr_t address, char* out, std::size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  ++gReaders;
  bool found = false;
  for (const CodeMap& map : gMaps) {
    if (!map.used.load() || address < map.low || address >= map.high) continue;
    Writer w{out, capacity};
    if (const Function* f = functionAt(map, address)) {
      w.add(map.names.c_str() + f->name);
      w.add("+");
      w.addHex(address - f->start);
      w.add(" (");
      w.add(map.library.c_str());
      w.add(")");
    } else {
      w.add(map.library.c_str());
      w.add("+");
      w.addHex(address - map.base);
    }
    found = true;
    break;
  }
  --gReaders;
  return found;
}

}  // namespace host
