#pragma once
// Operating-system services: clipboard text, opening a web address, running a
// command with an optional log file, and the number of processor cores.

#include <functional>
#include <string>
#include <vector>

// ---- clipboard
// The shell installs its window system's clipboard here (it has the window);
// without handlers an in-process clipboard serves (headless runs and tests).
// `get` returns null when the clipboard holds no text.
void zplatformSetClipboardHandlers(std::function<void(const char*)> set, std::function<const char*()> get);

// Puts `length` bytes (text) on the clipboard.
void zplatformCopyToClipboard(const char* bytes, int length);
// Copies the clipboard text into `buffer` as NUL-terminated UTF-8: line separators
// (U+2028) removed, CR LF and lone CR turned into LF, cut at a UTF-8 boundary to fit.
// Returns the bytes written, or -1 (buffer untouched) when there is no text.
int zplatformGetTextFromClipboard(char* buffer, int bufferSize);

// ---- web page
// Opens an http, https or file address with the desktop's default handler
// (xdg-open); anything else is logged and ignored.
void zPlatformShowWebPage(const char* address);

// ---- commands
// Runs program text written by the program itself through /bin/sh -c. With a log
// file, both output streams are appended to it (created 0600). Returns the wait
// status as system() gives it, -1 when the command cannot be run. Command and log
// path of 1024 bytes or more are refused (-1, logged).
int zPlatformSystem(const char* command, const char* logFile = nullptr);
// Runs argv[0] (searched on PATH) with the arguments, no shell: callers with paths
// or user text use this form. Name the vector type for a single word: a braced
// list of one text would pick the shell form.
int zPlatformSystem(const std::vector<std::string>& argv, const char* logFile = nullptr);

// ---- processors
// Physical cores: distinct (package, core) pairs of the /sys CPU topology; the
// hardware thread count (at least 1) when it cannot be read.
int zplatformGetNumProcessors();
// The same over another sysfs cpu folder; 0 when nothing can be read.
int zplatformCountPhysicalCores(const char* sysCpuFolder);

// ---- placeholders of this platform
int zPlatformSpawnProcess(const char* command, const char* arguments);
int zPlatformIsProcessRunning(int processId);
int zPlatformKillProcess(int processId);
void zPlatformNoErrorBox();
int zPlatformGetNumberProcessors();

// ---- profiler overlay (empty)
void zprofGLGUIToggle();
void zprofGLGUIRender();
void zprofGLGUIDumpRecurse();
