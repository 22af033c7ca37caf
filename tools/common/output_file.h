#pragma once
// The one writer of every file the tools write: pellux-render's video, picture, sequence,
// preset and thumbnail, pellux-preview's snapshot, recording, screenshot and preset.
//
// A file is written under a temporary name in its own folder (".NAME.XXXXXX.part"), every
// write, the sync and the close checked, and renamed over its name only when complete; a
// failed write names the file and the cause, keeps the old file and leaves no temporary
// one. A numbered sequence is written into a hidden folder beside its files and renamed
// into place at the end. While a run writes a name it holds a lock beside it
// (".NAME.lock", flock'ed, removed at the end), so a second run refuses before any work;
// the lock file of a run that was killed holds no lock and is taken over. Every temporary
// name, folder made and lock is registered with the crash guard, which removes it if the
// process ends early.

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace outfile {

// Why a name may not be written. All but Failed are the command line's fault (exit 2).
enum class Refusal { None, IsInput, Exists, InUse, BadName, Failed };

// The files a run reads, by device and inode: no output replaces one under any name (the
// same path, a symbolic link or a hard link to it).
class Inputs {
 public:
  void add(const std::string& path);  // a name that does not exist is left out
  bool holds(const std::string& path) const;

 private:
  std::set<std::pair<unsigned long long, unsigned long long>> files_;
};

// A name beside `path` with `word` before its extension: "x.mp4" -> "x.partial.mp4",
// "f_%04d.png" -> "f_%04d.partial.png", "notes" -> "notes.partial".
std::string besideName(const std::string& path, const std::string& word);

// The files PREFIX + number (at least `digits` digits) + SUFFIX, as ffmpeg names a %0Nd
// pattern. The folder is part of the prefix.
struct Numbered {
  std::string prefix, suffix;
  int digits = 0;

  std::string name(long long number) const;
  // The numbers from `first` on whose file exists, in order: the folder is listed, so a gap
  // does not hide the files after it. A pattern with the number in a folder's name is
  // followed number by number instead, up to its first gap.
  std::vector<long long> existing(long long first = 0) const;
};

// The numbers a run answers for: every number of a pattern, or one part's.
struct Range {
  long long first = 0;
  long long count = -1;  // below 0: every number
  bool holds(long long n) const { return count < 0 || (n >= first && n < first + count); }
};

// What meets a file already under the name.
struct Policy {
  bool replace = false;
  std::string existsHint;  // after "File "x" already exists. Exiting": how to replace it
};

// A lock beside a name for the length of a run.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { release(); }
  // False, naming the process that holds it, when another run writes `name`.
  bool take(const std::string& name, std::string& error);
  void release();

 private:
  int fd_ = -1;
  std::string path_;
};

// One file, written by us (`write`) or by a program given its temporary name (ffmpeg).
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // Checks `path` and claims it: not a folder, not an input, not an existing file unless the
  // policy replaces it, not being written by another run; a folder in its path must not be
  // a file. Makes the missing folders, takes the lock and creates the temporary file.
  // False with refusal() and the error in words.
  bool open(const std::string& path, const Policy& policy, const Inputs& inputs,
            std::string& error);
  Refusal refusal() const { return refusal_; }
  bool isOpen() const { return !temporary_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& temporary() const { return temporary_; }

  // Appends to the temporary file.
  bool write(const void* bytes, std::size_t size, std::string& error);
  // The complete file: synced, closed and renamed over its name.
  bool commit(std::string& error);
  // An unfinished file: under its name when nothing is there, else beside the file there
  // as NAME.partial.EXT (or .partial-2 and on, the first that is free). `keptAs` says where.
  bool keepUnfinished(std::string& keptAs, std::string& error);
  // Removes the temporary file, the folders made for it (if empty) and the lock.
  void discard();

 private:
  bool finishWriting(std::string& error);
  bool moveTo(const std::string& name, bool replace);
  bool moveBeside(const std::string& word, std::string& keptAs, std::string& error);
  void release();

  std::string path_, temporary_;
  bool replace_ = false;
  int fd_ = -1;
  bool wrote_ = false;  // through `write`, else by a program given the name
  Refusal refusal_ = Refusal::None;
  Lock lock_;
};

// A numbered sequence of files.
class OutputSequence {
 public:
  OutputSequence() = default;
  OutputSequence(const OutputSequence&) = delete;
  OutputSequence& operator=(const OutputSequence&) = delete;
  ~OutputSequence() { discard(); }

  // Claims the files of `pattern` (named `patternName` in messages) whose numbers fall in
  // `owned`: none may be an input, and an existing one refuses the run unless the policy
  // replaces it; then as OutputFile::open, with a hidden folder for the frames.
  bool open(const Numbered& pattern, const std::string& patternName, const Range& owned,
            const Policy& policy, const Inputs& inputs, std::string& error);
  Refusal refusal() const { return refusal_; }

  bool write(long long number, const void* bytes, std::size_t size, std::string& error);
  // Every frame renamed into place; with the policy's replace, the files of the owned range
  // that were there before and not written again are removed: `removed` counts them.
  bool commit(long long& removed, std::string& error);
  // An unfinished sequence: into place when the owned range held no file, else under the
  // first free PATTERN.partial.EXT beside the old files, which stay whole.
  bool keepUnfinished(std::string& keptAs, std::string& error);
  void discard();

 private:
  bool moveAll(const Numbered& to, bool replace, std::string& error);
  std::string staged(long long number) const;

  Numbered pattern_;
  std::string patternName_, folder_, staging_;
  bool replace_ = false;
  std::vector<long long> old_, written_;
  Refusal refusal_ = Refusal::None;
  Lock lock_;
};

// Writes `bytes` to `path` as one file through OutputFile: open, write, commit.
bool writeWholeFile(const std::string& path, const std::string& bytes, const Policy& policy,
                    const Inputs& inputs, std::string& error, Refusal* refusal = nullptr);

}  // namespace outfile
