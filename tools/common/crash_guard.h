#pragma once
// A plug-in that crashes must not take a tool down without a word, and a stop signal must
// not leave half a file behind. The guard catches the signals of a crash (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT), says which plugMain call was under way in the crashing thread
// ("the plug-in crashed in process call of frame 0") and where in the plug-in's code, from
// the fault's program counter (" in FillNoiseTable(float*, int)+0x4a (TestCrash.so)"; for a
// call to where no code is, the caller from its return address), removes what the tool
// asked it to (an output under its temporary name, its folder of frames, the folders it
// made, its lock file), and ends the process with 128 + the signal's number, as a shell
// reports a process killed by it. Everything the handler does is async-signal-safe: it
// looks the address up in a table host/ made when the plug-in loaded, formats into a
// buffer on its stack, write(2)s it, kills and reaps the registered children and unlinks
// the files whose names were copied in beforehand.
//
// With handleStopSignals, SIGINT, SIGTERM and SIGHUP ask the tool to stop: it finishes what
// it can and names the signal. A tool that does not come back to look (the main thread sits
// in a plug-in call that does not return) is ended from a watching thread the same way as
// on a crash, so a stop is always acted on; so is a second stop signal.

#include <atomic>
#include <string>
#include <vector>

namespace crashguard {

// Installs the handler; `program` prefixes the message ("pellux-render"). Call it from the
// main thread: a stop the tool does not act on in time is carried out there.
void install(const char* program);

// The frame the calling thread works on, named in the message; -1 for none. It also paces
// the wait for a stop: a frame may take three times the longest one before it.
void setFrame(long long frame);

// What to remove if the process ends before its run does, and the release of a name once
// its file is finished or gone. A few dozen names at a time; false when the table is full
// or the name too long.
bool removeOnCrash(const std::string& path);             // a file
bool removeFolderOnCrash(const std::string& path);       // a folder of ours and its files
bool removeEmptyFolderOnCrash(const std::string& path);  // a folder made for an output
void keepOnCrash(const std::string& path);

// A child process (an ffmpeg writing or reading a file) to kill and reap before the files
// are removed, so that none writes a file after its name is gone; and its release once
// reaped. Every child the tools' process runner starts is registered.
void endOnCrash(int pid);
void forgetChild(int pid);

// The words for a plugMain code ("process call", "instantiate call"), as the message
// uses them; null for the codes it has no words for (the message gives the number).
const char* callName(unsigned code);

// ---- starting again after a crash in the plug-in (pellux-preview) ----

// On a crash in the plug-in (a plugMain call under way on the crashing thread, or the fault
// in its code), once the line is said and the files are removed, the program is executed
// again instead of ended: `sessionText` is written to `sessionPath`, then `arguments` (the
// program's path first) run with "--after-crash" and the crash line after them. Called again
// whenever any of them changes (a copy is kept ready for the handler); empty `arguments` turn
// it off. A crash outside the plug-in, or a failed start, ends the program as before. False
// when the arguments or the text are too long to keep ready (the guard then ends the
// program on a crash).
bool restartOnCrash(const std::vector<std::string>& arguments, const std::string& sessionPath,
                    const std::string& sessionText);

// ---- stop signals ----

// SIGINT, SIGTERM and SIGHUP set stopRequested instead of ending the process. From then on
// the tool has two seconds, or three times its longest frame if that is longer, to call
// `finishing`; otherwise it is ended as on a crash (its unfinished files removed). A
// second stop signal ends it at once the same way. Exit code 128 + the first signal.
void handleStopSignals();
const std::atomic<bool>& stopRequested();
int stopSignal();  // the first stop signal, 0 for none
int stopExitCode();  // 128 + it
// "Ctrl-C", "SIGTERM", "SIGHUP (the terminal closed)".
const char* stopWords(int signal);
// The tool has left the plug-in's calls behind and finishes its files: a stop signal
// from now on is only noted.
void finishing();

}  // namespace crashguard
