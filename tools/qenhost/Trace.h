// What a session shows, as it happens: the export calls, each one's new log lines and the
// messages it posted with their blocks decoded, the values it returned, the machine lines and
// the clock. As text lines (the tool's output since its first day), or as one JSON document
// for --json (docs/qenhost-json.md).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace qenhost {

struct TracedMessage {
  uint32_t message;
  const char* name;
  uint32_t number;
  uint32_t moduleId;
  uint32_t command;
  uint32_t media;
};

class Trace {
 public:
  virtual ~Trace() = default;
  virtual void Module(uint32_t major, uint32_t minor, uint32_t build,
                      const std::string& description) = 0;
  // An export call: its name and the call as shown ("TestRule (cycle 1)").
  virtual void Call(const std::string& name, const std::string& shown) = 0;
  // A value the last call gave back: "cell", "violation".
  virtual void Value(const std::string& name, uint32_t number) = 0;
  virtual void Value(const std::string& name, const std::string& text) = 0;
  virtual void Log(const std::string& line) = 0;
  virtual void Message(const TracedMessage& m) = 0;
  // The block of the last message, collected; or why it could not be.
  virtual void Block(const TracedMessage& m, const unsigned char* data, uint32_t length) = 0;
  virtual void BlockFailed(const std::string& why) = 0;
  // A machine line; reason empty once applied.
  virtual void Machine(const std::string& line, const std::string& reason) = 0;
  virtual void Clock(const std::string& localTime) = 0;
  // The end of the session with the process's exit code.
  virtual void End(int exitCode) = 0;
};

std::unique_ptr<Trace> MakeTextTrace(std::FILE* out);
std::unique_ptr<Trace> MakeJsonTrace(std::FILE* out);

}  // namespace qenhost
