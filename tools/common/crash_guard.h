#pragma once
// A plug-in that crashes must not take a tool down without a word. The guard catches the
// signals of a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), says which plugMain call
// was under way in the crashing thread ("the plug-in crashed in process call of frame 0"),
// removes the files the tool asked it to, and ends the process with 128 + the signal's
// number, as a shell reports a process killed by it. Everything the handler does is
// async-signal-safe: it formats into a buffer on its stack, write(2)s it, kills and reaps
// the registered children and unlink(2)s the files whose names were copied in beforehand.

#include <string>

namespace crashguard {

// Installs the handler; `program` prefixes the message ("pellux-render").
void install(const char* program);

// The frame the calling thread works on, named in the message; -1 for none.
void setFrame(long long frame);

// A file to remove if the process crashes (an output under its temporary name), and its
// release once the file is finished or gone. A handful of names at a time; false when the
// table is full or the name too long.
bool removeOnCrash(const std::string& path);
void keepOnCrash(const std::string& path);

// A numbered sequence of files PREFIX + number (zero-padded to `digits`) + SUFFIX, of which
// the first `count` are written: all are removed if the process crashes. One at a time.
void removeSequenceOnCrash(const std::string& prefix, int digits, const std::string& suffix);
void sequenceWritten(long long count);
void keepSequence();  // once the sequence is finished

// A child process (an ffmpeg writing or reading a file) to kill and reap before the files
// are removed, so that none writes a file after its name is gone; and its release once
// reaped. Every child the tools' process runner starts is registered.
void endOnCrash(int pid);
void forgetChild(int pid);

// The words for a plugMain code ("process call", "instantiate call"), as the message
// uses them; null for the codes it has no words for (the message gives the number).
const char* callName(unsigned code);

}  // namespace crashguard
