// A host thread that reads the process's current directory over and over while a program the
// module started runs, as a host thread that opens a relative path meanwhile would see it. Once
// `running` answers true it reads once more and calls `release`, which lets the program end.
#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

class CurrentDirectoryWatch {
 public:
  CurrentDirectoryWatch(std::function<bool()> running, std::function<void()> release);
  ~CurrentDirectoryWatch() { Stop(); }
  CurrentDirectoryWatch(const CurrentDirectoryWatch&) = delete;
  CurrentDirectoryWatch& operator=(const CurrentDirectoryWatch&) = delete;

  // Ends the thread; what it saw is read after this.
  void Stop();
  const std::set<std::u16string>& Seen() const { return seen; }
  bool SeenWhileRunning() const { return seenWhileRunning; }

 private:
  std::function<bool()> running;
  std::function<void()> release;
  std::atomic<bool> done{false};
  std::set<std::u16string> seen;
  bool seenWhileRunning = false;
  std::thread watcher;
};
