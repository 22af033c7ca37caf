// Files written whole or not at all: temporary names, checked writes, sync, rename, locks.
#include "tools/common/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "tools/common/crash_guard.h"
#include "tools/common/text.h"

namespace outfile {

namespace {

namespace fs = std::filesystem;
using tooltext::quotedName;

std::string folderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string baseOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string cannotWrite(const std::string& path, int error) {
  return "cannot write " + quotedName(path) + ": " + std::strerror(error);
}

// A name not taken yet: six letters and digits.
std::string randomWord() {
  static std::mt19937 generator(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string word;
  for (int k = 0; k < 6; ++k) word += letters[generator() % (sizeof letters - 1)];
  return word;
}

// The folders this process made for its outputs, outermost first: removed again, innermost
// first, when they are empty once a file is given up.
std::vector<std::string>& madeFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// Walks the registered folders from the innermost out, so a parent becomes empty only after its
// made child is gone; rmdir fails on any folder that still holds something, and that folder stays
// registered for a later call.
void removeEmptyMadeFolders() {
  std::vector<std::string>& folders = madeFolders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    // The folder no longer exists, so the crash guard is told to keep its hands off that name.
    if (rmdir(it->c_str()) == 0) crashguard::keepOnCrash(*it);
  }
  // Only the folders that are gone leave the list, so a folder that was still full is tried again
  // after the next file is given up.
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [](const std::string& f) { return !fs::exists(f); }),
                folders.end());
}

// The folder of `named` exists, or is made: the nearest part of its path that exists must
// be a folder. Each folder made is registered for removal.
bool makeFolder(const std::string& named, std::string& error) {
  const fs::path folder(folderOf(named));
  std::error_code code;
  std::vector<fs::path> missing;
  // Climbs from the file's folder toward the root and collects each missing part until it finds
  // one that exists; for "a/b/c/out.mp4" with only "a" present, `missing` becomes {a/b/c, a/b}.
  for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
    if (fs::exists(part, code)) {
      if (!fs::is_directory(part, code)) {
        error = "cannot write " + quotedName(named) + ": " + quotedName(part.string()) +
                " is a file, not a folder";
        return false;
      }
      break;
    }
    missing.push_back(part);
    // At "/" the parent path equals the path itself, so the climb stops there instead of looping
    // forever.
    if (part == part.parent_path()) break;
  }
  // Creates the parts outermost first (a/b, then a/b/c). EEXIST is accepted because another
  // process may have made the same folder in the meantime.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create the folder " + quotedName(folder.string()) + " for " +
              quotedName(named) + ": " + std::strerror(errno);
      // Undoes the folders made so far in this call, so a failure leaves the tree as it was found.
      removeEmptyMadeFolders();
      return false;
    }
    madeFolders().push_back(it->string());
    crashguard::removeEmptyFolderOnCrash(it->string());
  }
  return true;
}

// Writes every byte; false with errno set.
bool writeAll(int fd, const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    // An interrupted write has written nothing and is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO is set so that callers have a cause to put in
      // their message.
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Renames `from` to `to`; without `replace`, a file under `to` is kept (EEXIST). A file
// system that cannot refuse in the rename itself gets a look first.
bool renameTo(const std::string& from, const std::string& to, bool replace) {
  // With `replace`, a plain rename atomically overwrites any file under `to`.
  if (replace) return std::rename(from.c_str(), to.c_str()) == 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL here means the file system does not support RENAME_NOREPLACE. Any other error,
  // including EEXIST, goes straight back to the caller.
  if (errno != EINVAL) return false;
  struct stat info {};
  // The fallback is a separate lstat followed by a rename. A name that exists only as a symbolic
  // link also counts as taken.
  if (lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// The rename itself on the disk; a file system that cannot sync a folder is let be.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Makes the renamed entry itself durable. Failures are ignored on purpose, because the file's
  // contents were already synced before the rename.
  fsync(fd);
  close(fd);
}

bool exists(const std::string& path) {
  struct stat info {};
  // lstat, so a dangling symbolic link under the name still counts as an existing file.
  return lstat(path.c_str(), &info) == 0;
}

std::string existsMessage(const std::string& path, const Policy& policy) {
  return "File " + quotedName(path) + " already exists. Exiting" + policy.existsHint;
}

std::string inputMessage(const std::string& path) {
  return quotedName(path) +
         " is an input of this run: output same as input - exiting (files are never edited in "
         "place; write to another name)";
}

}  // namespace

// ---- inputs ----

void Inputs::add(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to an input is recorded under its target's device and
  // inode. Any name that stat cannot resolve is skipped.
  if (!path.empty() && stat(path.c_str(), &info) == 0) files_.insert({info.st_dev, info.st_ino});
}

bool Inputs::holds(const std::string& path) const {
  struct stat info {};
  // A path that does not exist yet can never match an input.
  return stat(path.c_str(), &info) == 0 && files_.count({info.st_dev, info.st_ino}) > 0;
}

std::string besideName(const std::string& path, const std::string& word) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A dot that is missing, or that lies in a folder name or at the very start of the name, gives
  // no extension. So "dir.v2/notes" becomes "dir.v2/notes.partial" and ".hidden" becomes
  // ".hidden.partial".
  if (dot == std::string::npos || dot <= nameStart) return path + "." + word;
  return path.substr(0, dot) + "." + word + path.substr(dot);
}

// ---- numbered names ----

std::string Numbered::name(long long number) const {
  std::string text = std::to_string(number);
  // Pads with leading zeros only up to `digits`: with digits 4, 7 gives "0007" while 12345 stays
  // "12345", matching what %04d produces.
  if (static_cast<int>(text.size()) < digits) {
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  }
  return prefix + text + suffix;
}

std::vector<long long> Numbered::existing(long long first) const {
  std::vector<long long> numbers;
  std::error_code code;
  // A number inside a folder name cannot be found by listing a single folder, so names are probed
  // one number after another, and the search stops at the first number whose file is missing.
  if (suffix.find('/') != std::string::npos) {
    for (long long n = first; fs::is_regular_file(name(n), code); ++n) numbers.push_back(n);
    return numbers;
  }
  const auto slash = prefix.find_last_of('/');
  // "out/f_" is split into the folder "out/" and the bare prefix "f_", so that directory entries
  // can be compared by file name alone.
  const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  const Numbered named{slash == std::string::npos ? prefix : prefix.substr(slash + 1), suffix,
                       digits};
  for (fs::directory_iterator entry(folder, code), end; !code && entry != end;
       entry.increment(code)) {
    const std::string file = entry->path().filename().string();
    const std::size_t around = named.prefix.size() + suffix.size();
    // `count` is the length left for the digits. The limit of 18 keeps std::stoll within the range
    // of long long.
    const std::size_t count = file.size() - std::min(file.size(), around);
    if (count == 0 || count > 18 || file.compare(0, named.prefix.size(), named.prefix) != 0) {
      continue;
    }
    const std::string number = file.substr(named.prefix.size(), count);
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    const long long n = std::stoll(number);
    // Only the name ffmpeg would make for this number (%d has no leading zeros).
    if (n >= first && named.name(n) == file && entry->is_regular_file(code)) numbers.push_back(n);
  }
  // Directory listing order is unspecified, so the numbers are sorted here to give the promised
  // ascending order.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// ---- the lock ----

bool Lock::take(const std::string& name, std::string& error) {
  // A lock that is still held on an earlier name is dropped first, so one Lock never holds two
  // files.
  release();
  const std::string path = folderOf(name) + "/." + baseOf(name) + ".lock";
  // Each retry covers the race in which the holder unlinks the lock file between our open and our
  // flock. Ten lost races in a row end in the "cannot lock" error below.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = "cannot write in the folder " + quotedName(folderOf(name)) + ": " +
              std::strerror(errno);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      char text[32] = {};
      // Reads the pid that the holder wrote, purely for the message. An empty or unreadable file
      // just leaves the pid out.
      const ssize_t got = pread(fd, text, sizeof text - 1, 0);
      const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
      close(fd);
      error = quotedName(name) + " is being written by another run" +
              (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
              "; wait for it to end or write to another name";
      // This errno is what lockRefusal later turns into Refusal::InUse.
      errno = EWOULDBLOCK;
      return false;
    }
    // The run that held it may have removed the file just before we locked it: the lock is
    // ours only if the name still leads to the file locked.
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      const std::string pid = std::to_string(getpid()) + "\n";
      // Truncating first keeps digits from a longer earlier pid from trailing after ours. The pid
      // is only informative, so a failed write is ignored.
      if (ftruncate(fd, 0) == 0) {
        ssize_t ignored = pwrite(fd, pid.data(), pid.size(), 0);
        (void)ignored;
      }
      fd_ = fd;
      path_ = path;
      crashguard::removeOnCrash(path_);
      return true;
    }
    close(fd);
  }
  error = "cannot lock " + quotedName(path);
  return false;
}

void Lock::release() {
  if (fd_ < 0) return;
  // Unlinking before unlocking means a run that opens the name afterwards creates a fresh file. A
  // run that already opened the old file fails the identity check in take and retries.
  unlink(path_.c_str());  // while locked, so that no one takes a name that is going
  crashguard::keepOnCrash(path_);
  close(fd_);
  fd_ = -1;
  path_.clear();
}

namespace {

// The lock's failure as a refusal: another run, or a folder that takes no file.
Refusal lockRefusal() { return errno == EWOULDBLOCK ? Refusal::InUse : Refusal::Failed; }

}  // namespace

// ---- one file ----

bool OutputFile::open(const std::string& path, const Policy& policy, const Inputs& inputs,
                      std::string& error) {
  // Any earlier claim this object held is given up first: its temporary file, its lock and its
  // made folders.
  discard();
  path_ = path;
  replace_ = policy.replace;
  // Failed stays the refusal for every early return below that does not set a more specific one.
  refusal_ = Refusal::Failed;
  std::error_code code;
  if (fs::is_directory(path, code)) {
    error = "cannot write " + quotedName(path) + ": it is a folder";
    return false;
  }
  if (inputs.holds(path)) {
    refusal_ = Refusal::IsInput;
    error = inputMessage(path);
    return false;
  }
  // The folders are made before the lock is taken, because the lock file lives in that same
  // folder.
  if (!makeFolder(path, error)) return false;
  if (!lock_.take(path, error)) {
    refusal_ = lockRefusal();
    removeEmptyMadeFolders();
    return false;
  }
  // Looked at under the lock: a run that held it may have just put its file there.
  if (exists(path) && !policy.replace) {
    refusal_ = Refusal::Exists;
    error = existsMessage(path, policy);
    lock_.release();
    return false;
  }
  std::string temporary = folderOf(path) + "/." + baseOf(path) + ".XXXXXX.part";
  // A suffix length of 5 keeps ".part" fixed, while mkostemps replaces the XXXXXX with a name that
  // did not exist before.
  const int fd = mkostemps(temporary.data(), 5, O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write in the folder " + quotedName(folderOf(path)) + ": " +
            std::strerror(errno);
    lock_.release();
    removeEmptyMadeFolders();
    return false;
  }
  // mkstemp makes the file for its owner only; an output gets an ordinary file's mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  temporary_ = temporary;
  fd_ = fd;
  wrote_ = false;
  crashguard::removeOnCrash(temporary_);
  refusal_ = Refusal::None;
  return true;
}

bool OutputFile::write(const void* bytes, std::size_t size, std::string& error) {
  if (fd_ < 0) {
    error = cannotWrite(path_, EBADF);
    return false;
  }
  // Set even if this write fails, so finishWriting treats the file as ours and syncs it through
  // `fd_`.
  wrote_ = true;
  if (writeAll(fd_, bytes, size)) return true;
  error = cannotWrite(path_, errno);
  return false;
}

// Our own writes are synced through our descriptor. A file a program wrote by name is
// synced through a new one, since the program may have put another file in its place
// (ffmpeg cutting the audio writes a copy and renames it over the first).
bool OutputFile::finishWriting(std::string& error) {
  int fd = fd_;
  // Cleared first so that release cannot close this descriptor a second time on any path out of
  // this method.
  fd_ = -1;
  if (!wrote_) {
    const bool closed = close(fd) == 0;
    // When another program wrote the file, the name is opened again, so that the file now living
    // under it is the one synced.
    fd = closed ? ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  }
  if (fd < 0 || fsync(fd) != 0) {
    error = cannotWrite(path_, errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // Errors that close reports are also treated as a failed write.
  if (close(fd) != 0) {
    error = cannotWrite(path_, errno);
    return false;
  }
  return true;
}

bool OutputFile::moveTo(const std::string& name, bool replace) {
  if (!renameTo(temporary_, name, replace)) return false;
  // The temporary name is now free, so the crash guard no longer has anything to remove. Clearing
  // `temporary_` keeps discard from unlinking the finished file.
  crashguard::keepOnCrash(temporary_);
  temporary_.clear();
  syncFolder(folderOf(name));
  return true;
}

bool OutputFile::moveBeside(const std::string& word, std::string& keptAs, std::string& error) {
  // Tries word, word-2, … word-99. For "x.mp4" and "partial" that gives "x.partial.mp4", then
  // "x.partial-2.mp4", and so on.
  for (int k = 1; k <= 99; ++k) {
    const std::string name = besideName(path_, k == 1 ? word : word + "-" + std::to_string(k));
    if (moveTo(name, false)) {
      keptAs = name;
      return true;
    }
    // Only a name that is already taken moves on to the next one; any other error ends the search.
    if (errno != EEXIST) break;
  }
  error = "cannot keep the unfinished " + quotedName(path_) + " beside it: " +
          std::strerror(errno);
  return false;
}

bool OutputFile::commit(std::string& error) {
  // Nothing is claimed, because the object was never opened or was already committed, so there is
  // nothing to do.
  if (temporary_.empty()) return true;
  if (!finishWriting(error)) {
    discard();
    return false;
  }
  if (moveTo(path_, replace_)) {
    release();
    return true;
  }
  // EEXIST can only come from the no-replace rename, so the policy did not replace existing files.
  if (errno == EEXIST) {
    // Another program wrote the name during the run: its file stays, and so does ours.
    std::string keptAs;
    error = "File " + quotedName(path_) + " appeared while it was being written, and is kept";
    // If this move fails, moveBeside replaces the error with its own message. Either way commit
    // returns false.
    if (moveBeside("new", keptAs, error)) error += "; this one is " + quotedName(keptAs);
  } else {
    error = "cannot rename the finished file to " + quotedName(path_) + ": " +
            std::strerror(errno);
  }
  // When our file was kept beside, `temporary_` has already been cleared, so this only drops the
  // lock and any empty folders.
  discard();
  return false;
}

bool OutputFile::keepUnfinished(std::string& keptAs, std::string& error) {
  // With no claimed file there is nothing to keep, so this returns false.
  if (temporary_.empty()) return false;
  if (!finishWriting(error)) {
    discard();
    return false;
  }
  bool kept = moveTo(path_, false);
  if (kept) {
    keptAs = path_;
  } else if (errno == EEXIST) {
    kept = moveBeside("partial", keptAs, error);
  } else {
    error = "cannot rename the unfinished file to " + quotedName(path_) + ": " +
            std::strerror(errno);
  }
  if (kept) {
    release();
  } else {
    discard();
  }
  return kept;
}

void OutputFile::release() {
  // Leaves the temporary file in place; only the descriptor and the lock go.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  lock_.release();
}

void OutputFile::discard() {
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    crashguard::keepOnCrash(temporary_);
    temporary_.clear();
  }
  release();
  // Runs after the lock is released, because the lock file would otherwise keep its folder from
  // being empty.
  removeEmptyMadeFolders();
}

// ---- a numbered sequence ----

bool OutputSequence::open(const Numbered& pattern, const std::string& patternName,
                          const Range& owned, const Policy& policy, const Inputs& inputs,
                          std::string& error) {
  discard();
  pattern_ = pattern;
  patternName_ = patternName;
  replace_ = policy.replace;
  refusal_ = Refusal::BadName;
  // A '/' in the suffix puts the number in a folder name, which staging in a single folder cannot
  // represent.
  if (pattern.suffix.find('/') != std::string::npos) {
    error = "cannot write " + quotedName(patternName) +
            ": the number of a sequence goes in its files' names, not in a folder's";
    return false;
  }
  old_.clear();
  written_.clear();
  refusal_ = Refusal::Failed;
  const std::string first = pattern.name(owned.first);
  // The first owned frame's name stands for the whole pattern when the folder is made, since every
  // frame shares that folder.
  if (!makeFolder(first, error)) return false;
  folder_ = folderOf(first);
  // The lock is keyed on the pattern text, for example ".f_%04d.png.lock", so two runs writing the
  // same pattern exclude each other.
  if (!lock_.take(patternName, error)) {
    refusal_ = lockRefusal();
    removeEmptyMadeFolders();
    return false;
  }
  // Every existing number is scanned, and only those inside `owned` are considered. With first 100
  // and count 50, that means 100 through 149.
  for (const long long n : pattern.existing(0)) {
    if (!owned.holds(n)) continue;
    const std::string name = pattern.name(n);
    refusal_ = inputs.holds(name) ? Refusal::IsInput
               : policy.replace   ? Refusal::None
                                  : Refusal::Exists;
    if (refusal_ != Refusal::None) {
      error = refusal_ == Refusal::IsInput ? inputMessage(name) : existsMessage(name, policy);
      lock_.release();
      return false;
    }
    // Only with replace do old frames reach this point. They are remembered so that commit can
    // remove the ones this run does not write again.
    old_.push_back(n);
  }
  refusal_ = Refusal::Failed;
  // A random name that collides with an existing folder is retried. Any other mkdir error stops at
  // once and is reported with that errno.
  for (int attempt = 0; attempt < 100 && staging_.empty(); ++attempt) {
    const std::string name = folder_ + "/." + baseOf(patternName) + "." + randomWord() + ".part";
    if (mkdir(name.c_str(), 0777) == 0) {
      staging_ = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (staging_.empty()) {
    error = "cannot write in the folder " + quotedName(folder_) + ": " + std::strerror(errno);
    lock_.release();
    removeEmptyMadeFolders();
    return false;
  }
  crashguard::removeFolderOnCrash(staging_);
  refusal_ = Refusal::None;
  return true;
}

std::string OutputSequence::staged(long long number) const {
  // Frames keep their final file names inside the staging folder, so a move changes only the
  // folder.
  return staging_ + "/" + baseOf(pattern_.name(number));
}

bool OutputSequence::write(long long number, const void* bytes, std::size_t size,
                           std::string& error) {
  const std::string name = staged(number);
  // O_TRUNC lets a number written twice end up with its last contents.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0 && writeAll(fd, bytes, size);
  // errno is saved before close, which could overwrite it.
  int failure = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    error = cannotWrite(pattern_.name(number), failure);
    // A partly written frame is removed, so it can never be renamed into place.
    unlink(name.c_str());
    return false;
  }
  written_.push_back(number);
  return true;
}

// The staged frames synced (one syncfs for all), then renamed into `to`'s names.
bool OutputSequence::moveAll(const Numbered& to, bool replace, std::string& error) {
  const int fd = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A single syncfs flushes every staged frame on that file system, instead of one fsync per
  // frame.
  if (fd < 0 || syncfs(fd) != 0) {
    error = cannotWrite(patternName_, errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  for (const long long n : written_) {
    // Stops at the first failure; frames already renamed stay in their final places.
    if (!renameTo(staged(n), to.name(n), replace)) {
      error = errno == EEXIST ? "File " + quotedName(to.name(n)) +
                                    " appeared while the sequence was being written, and is kept"
                              : "cannot rename the finished frame to " + quotedName(to.name(n)) +
                                    ": " + std::strerror(errno);
      return false;
    }
  }
  syncFolder(folder_);
  return true;
}

bool OutputSequence::commit(long long& removed, std::string& error) {
  removed = 0;
  if (staging_.empty()) return true;
  if (!moveAll(pattern_, replace_, error)) {
    discard();
    return false;
  }
  // Sorted so that each old number can be looked up with binary_search.
  std::sort(written_.begin(), written_.end());
  for (const long long n : old_) {
    if (std::binary_search(written_.begin(), written_.end(), n)) continue;
    // Example: old frames 1–10 and written frames 1–5 remove 6–10, which makes `removed` 5.
    if (unlink(pattern_.name(n).c_str()) == 0) ++removed;
  }
  discard();  // the hidden folder, now empty, and the lock
  return true;
}

bool OutputSequence::keepUnfinished(std::string& keptAs, std::string& error) {
  if (staging_.empty() || written_.empty()) return false;
  Numbered to = pattern_;
  keptAs = patternName_;
  // Without old files the frames go under the pattern itself. Otherwise the first suffix whose
  // pattern has no files is picked: ".png" becomes ".partial.png", then ".partial-2.png", up to
  // 100 tries.
  for (int k = 1; !old_.empty() && k <= 100; ++k) {
    const std::string word = k == 1 ? "partial" : "partial-" + std::to_string(k);
    const auto dot = pattern_.suffix.find_last_of('.');
    to.suffix = dot == std::string::npos
                    ? pattern_.suffix + "." + word
                    : pattern_.suffix.substr(0, dot) + "." + word + pattern_.suffix.substr(dot);
    keptAs = besideName(patternName_, word);
    if (to.existing(0).empty()) break;
  }
  // Never replaces anything, so a name taken in the meantime ends the move with EEXIST.
  const bool kept = moveAll(to, false, error);
  discard();
  return kept;
}

void OutputSequence::discard() {
  if (!staging_.empty()) {
    std::error_code ignored;
    // Also deletes any staged frames that were not moved.
    fs::remove_all(staging_, ignored);
    crashguard::keepOnCrash(staging_);
    staging_.clear();
  }
  lock_.release();
  removeEmptyMadeFolders();
}

bool writeWholeFile(const std::string& path, const std::string& bytes, const Policy& policy,
                    const Inputs& inputs, std::string& error, Refusal* refusal) {
  OutputFile file;
  const bool ok = file.open(path, policy, inputs, error) &&
                  file.write(bytes.data(), bytes.size(), error) && file.commit(error);
  // A refusal is reported only after a failure; a successful write always reports None.
  if (refusal) *refusal = ok ? Refusal::None : file.refusal();
  // Runs at once instead of waiting for the destructor, so the lock and temporary file are gone
  // before this returns.
  if (!ok) file.discard();
  return ok;
}

}  // namespace outfile
