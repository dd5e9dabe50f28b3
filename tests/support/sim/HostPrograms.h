// Host programs for the native tests of processes: shell scripts that stand in for a program,
// the archiver that the set-up script installs, and a way to run it that no seam is part of.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace hostprograms {

// An executable shell script at hostPath.
inline void WriteScript(const std::string& hostPath, const std::string& body) {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
  }
  ASSERT_EQ(0, ::chmod(hostPath.c_str(), 0755)) << hostPath;
}

// The 7-Zip program that scripts/setup installs (p7zip-full's 7z, or 7zip's 7zz).
inline std::string Archiver() {
  for (const char* path : {"/usr/bin/7z", "/usr/bin/7zz"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

// Runs argv[0] with its arguments; its exit status (-1 when it cannot run), standard output
// into *out when given.
inline int Run(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, n);
  ::close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a live process of the host has `text` in its command line (its arguments joined by
// blanks); an ended one that is not yet reaped has none.
inline bool AnyProcessNamed(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : line)
      if (c == '\0') c = ' ';
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace hostprograms
