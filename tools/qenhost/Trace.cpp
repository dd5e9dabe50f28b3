/*
 * Records a session's calls, messages and machine changes in one of two forms behind the same
 * interface. The text form prints each event as it comes. The JSON form nests them: a call stays
 * open so that the values, log lines and messages after it become its members, and three flags
 * remember what is open. Its document is held in memory until End, so End must be the last call.
 */
#include "tools/qenhost/Trace.h"

#include <vector>

#include "QEN.h"
#include "tools/qenhost/JsonWriter.h"
#include "tools/qenhost/PayloadDecoder.h"

namespace qenhost {

namespace {

// The first characters tell the lines apart: ">" is a call, "<" a message, "=" the machine or the
// clock, and an indented line belongs to the one above.
class TextTrace : public Trace {
 public:
  explicit TextTrace(std::FILE* out) : out(out) {}
  void Module(uint32_t major, uint32_t minor, uint32_t build,
              const std::string& description) override {
    std::fprintf(out, "qenhost: module %u.%u.%u \"%s\"\n", major, minor, build,
                 description.c_str());
  }
  void Call(const std::string&, const std::string& shown) override {
    std::fprintf(out, "> %s\n", shown.c_str());
  }
  void Value(const std::string& name, uint32_t number) override {
    std::fprintf(out, "  %s = %u\n", name.c_str(), number);
  }
  void Value(const std::string& name, const std::string& text) override {
    std::fprintf(out, "  %s: \"%s\"\n", name.c_str(), text.c_str());
  }
  void Log(const std::string& line) override { std::fprintf(out, "  log: %s\n", line.c_str()); }
  void Message(const TracedMessage& m) override {
    std::fprintf(out, "< message %u (%s) number %u module %u command %u media %u\n", m.message,
                 m.name, m.number, m.moduleId, m.command, m.media);
  }
  void Block(const TracedMessage& m, const unsigned char* data, uint32_t length) override {
    PrintPayload(out, m.message, m.command, m.media, data, length);
  }
  void BlockFailed(const std::string& why) override { std::fprintf(out, "  %s\n", why.c_str()); }
  void Machine(const std::string& line, const std::string& reason) override {
    if (reason.empty()) {
      std::fprintf(out, "= %s\n", line.c_str());
    } else {
      std::fprintf(out, "= %s (not applied: %s)\n", line.c_str(), reason.c_str());
    }
  }
  void Clock(const std::string& localTime) override {
    std::fprintf(out, "= clock now %s\n", localTime.c_str());
  }
  // The exit code is not printed, and nothing is left to write, since each event went out when it
  // came.
  void End(int) override {}

 private:
  std::FILE* out;
};

// Each call, machine line and clock reading is an element of "steps"; a call's log lines,
// messages and values are its members, so the document is written once the session ends.
class JsonTrace : public Trace {
 public:
  explicit JsonTrace(std::FILE* out) : out(out) {
    // The root object and its "steps" array stay open until End closes them.
    json.BeginObject();
    json.Member("tool", "qenhost");
    json.Key("steps");
    json.BeginArray();
  }
  // GetModuleVersion is the first call, after the machine lines that set the start.
  void Module(uint32_t major, uint32_t minor, uint32_t build,
              const std::string& description) override {
    // This step is written whole and closed at once, so inCall stays false after it.
    CloseStep();
    json.BeginObject();
    json.Member("call", "GetModuleVersion");
    json.Member("version",
                std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build));
    json.Member("description", description);
    json.EndObject();
  }
  void Call(const std::string& name, const std::string& shown) override {
    CloseStep();
    json.BeginObject();
    json.Member("call", name);
    json.Member("shown", shown);
    // The object is left open for the events that follow; the next step or End closes it.
    inCall = true;
  }
  void Value(const std::string& name, uint32_t number) override {
    // A value is a member of the call, so an open log or messages array has to end first.
    CloseLists();
    json.Member(name, static_cast<int64_t>(number));
  }
  void Value(const std::string& name, const std::string& text) override {
    CloseLists();
    json.Member(name, text);
  }
  void Log(const std::string& line) override {
    // Only the first line of a run opens the array; the next ones are appended to it.
    if (!inLog) {
      CloseLists();
      json.Key("log");
      json.BeginArray();
      inLog = true;
    }
    json.String(line);
  }
  void Message(const TracedMessage& m) override {
    if (!inMessages) {
      CloseLists();
      json.Key("messages");
      json.BeginArray();
      inMessages = true;
    } else {
      // The message before was left open for its block; it ends here, while the array goes on.
      json.EndObject();
    }
    json.BeginObject();
    json.Member("message", static_cast<int64_t>(m.message));
    json.Member("name", m.name);
    json.Member("number", static_cast<int64_t>(m.number));
    json.Member("module", static_cast<int64_t>(m.moduleId));
    json.Member("command", static_cast<int64_t>(m.command));
    json.Member("media", static_cast<int64_t>(m.media));
  }
  void Block(const TracedMessage& m, const unsigned char* data, uint32_t length) override {
    // Goes into the object that Message left open, so it must come before any other event closes
    // that object.
    json.Member("bytes", static_cast<int64_t>(length));
    json.Key("fields");
    json.BeginObject();
    for (const PayloadField& field : DecodePayload(m.message, m.command, data, length))
      json.Member(field.name, field.value);
    json.EndObject();
  }
  void BlockFailed(const std::string& why) override { json.Member("error", why); }
  void Machine(const std::string& line, const std::string& reason) override {
    CloseStep();
    json.BeginObject();
    json.Member("machine", line);
    json.Member("applied", reason.empty());
    if (!reason.empty()) json.Member("reason", reason);
    json.EndObject();
  }
  void Clock(const std::string& localTime) override {
    CloseStep();
    json.BeginObject();
    json.Member("clock", localTime);
    json.EndObject();
  }
  void End(int exitCode) override {
    // Closes from the inside out: the open step, the "steps" array, then "exit" as a member of the
    // root.
    CloseStep();
    json.EndArray();
    json.Member("exit", static_cast<int64_t>(exitCode));
    json.EndObject();
    std::fprintf(out, "%s\n", json.Text().c_str());
  }

 private:
  // The open list of the open call: its log lines, or its messages (the last one open).
  void CloseLists() {
    // At most one of the two flags is set, because Log and Message call CloseLists before opening
    // their own list.
    if (inLog) json.EndArray();
    if (inMessages) {
      // The last message's object is still open inside the array, so it ends first.
      json.EndObject();
      json.EndArray();
    }
    inLog = inMessages = false;
  }
  void CloseStep() {
    // Lists lie inside the call's object and must end before it. With nothing open this writes
    // nothing, so each new step can begin with it.
    CloseLists();
    if (inCall) json.EndObject();
    inCall = false;
  }

  std::FILE* out;
  JsonWriter json;
  bool inCall = false;
  bool inLog = false;
  bool inMessages = false;
};

}  // namespace

std::unique_ptr<Trace> MakeTextTrace(std::FILE* out) { return std::make_unique<TextTrace>(out); }
std::unique_ptr<Trace> MakeJsonTrace(std::FILE* out) { return std::make_unique<JsonTrace>(out); }

}  // namespace qenhost
