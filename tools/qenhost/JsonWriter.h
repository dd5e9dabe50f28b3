// One JSON document for the tool's --json output: written as it goes, members and elements
// separated and texts escaped here, so no command writes a comma or a quote by hand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qenhost {

class JsonWriter {
 public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // The name of the next member of the open object.
  void Key(std::string_view name) {
    Separate();
    Quote(name);
    out_ += ':';
    afterKey_ = true;
  }

  // Text is UTF-8; what JSON cannot hold raw is escaped.
  void String(std::string_view text) {
    Separate();
    Quote(text);
  }
  void Number(int64_t value) {
    Separate();
    out_ += std::to_string(value);
  }
  void Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
  }
  void Null() {
    Separate();
    out_ += "null";
  }

  // A member in one call.
  void Member(std::string_view name, std::string_view text) { Key(name), String(text); }
  void Member(std::string_view name, const char* text) { Key(name), String(text); }
  void Member(std::string_view name, int64_t value) { Key(name), Number(value); }
  void Member(std::string_view name, int value) { Key(name), Number(value); }
  void Member(std::string_view name, bool value) { Key(name), Bool(value); }

  // The document so far; whole once every object and array opened is closed.
  const std::string& Text() const { return out_; }
  bool Whole() const { return open_.empty() && !out_.empty(); }

 private:
  void Open(char bracket) {
    Separate();
    out_ += bracket;
    open_.push_back(true);
  }
  void Close(char bracket) {
    out_ += bracket;
    open_.pop_back();
  }
  // A comma before every value but the first of its container, none after a key.
  void Separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (open_.empty()) return;
    if (open_.back()) {
      open_.back() = false;
    } else {
      out_ += ',';
    }
  }
  void Quote(std::string_view text) {
    out_ += '"';
    for (unsigned char c : text) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out_ += escaped;
          } else {
            out_ += static_cast<char>(c);
          }
      }
    }
    out_ += '"';
  }

  std::string out_;
  std::vector<bool> open_;  // per open container: no element written yet
  bool afterKey_ = false;
};

}  // namespace qenhost
