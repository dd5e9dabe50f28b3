// A read-only INI file: sections and keys looked up case-insensitively (ASCII) through hash
// tables, values kept as the file's bytes (text in the ANSI code page). A document remembers
// the file's modification time, so that LoadIfChanged can skip an unchanged file.
//
//   IniDocument policy;
//   policy.LoadIfChanged(path);
//   if (policy.IsLoaded()) opr = policy.GetInt("qen", "cvl_qen_opr");
//   policy.Clear();
//
// A document is a plain value used by one thread at a time. The reader logs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/IniTable.h"

namespace corvalelib {

// One allocation: this record, then the text "key = value" with its terminator; the value
// pointer points at the value part of that text.
class IniEntry {
 public:
  // The key as written and the value; nullptr when out of memory.
  static IniEntry* Create(std::string_view key, std::string_view value);
  static void Destroy(IniEntry* entry);

  const char* Value() const { return value; }
  const char* Text() const { return reinterpret_cast<const char*>(this + 1); }

 private:
  IniEntry() = default;

  const char* value;
};

class IniSection {
 public:
  // A section with its own copy of the name as written; nullptr when out of memory.
  static IniSection* Create(std::string_view name);

  const char* Name() const { return name.get(); }
  // Created with the first key; keyed by the folded key name.
  const IniTable& Keys() const { return keys; }

 private:
  friend class IniDocument;
  explicit IniSection(std::unique_ptr<char[]> name);

  std::unique_ptr<char[]> name;
  IniTable keys;
};

class IniDocument {
 public:
  static constexpr size_t kPathChars = 254;
  static constexpr uint32_t kSectionTableHint = 50;
  static constexpr uint32_t kDefaultKeyTableHint = 10;
  // Names are looked up by their first kFoldedNameChars characters.
  static constexpr size_t kFoldedNameChars = 96;
  // A longer line is read as several lines.
  static constexpr size_t kLineBytes = 65534;

  IniDocument();
  IniDocument(const IniDocument&) = delete;
  IniDocument& operator=(const IniDocument&) = delete;

  // Reads the file unless this document holds it already and its modification time is the
  // same. 0 when nothing had to be done, else LoadFile's result.
  int32_t LoadIfChanged(const char* path);
  // Parses the file (a narrow path in the ANSI code page) into the empty document: 0 parsed,
  // -1 the file cannot be opened or read, -2 a section cannot be stored.
  int32_t LoadFile(const char* path);
  bool IsLoaded() const;
  // Frees every section and entry and forgets the file; keeps the key table hint. Returns 1.
  int32_t Clear();

  const IniSection* FindSection(std::string_view name) const;
  const IniEntry* FindEntry(std::string_view section, std::string_view key) const;
  // The value, or defaultValue (null: empty) when the section or the key is absent.
  std::string GetString(std::string_view section, std::string_view key,
                        const char* defaultValue) const;
  // The value read as an unsigned decimal number; 0 when absent or empty.
  uint32_t GetInt(std::string_view section, std::string_view key) const;
  // The section's folded key names in file order.
  std::vector<std::string> GetKeyNames(std::string_view section) const;

  const char* Path() const { return path; }
  uint32_t ModificationTime() const { return modificationTime; }
  uint32_t KeyTableHint() const { return keyTableHint; }
  // Keyed by the folded section name, in the order the names first appeared.
  const IniTable& Sections() const { return sections; }

 private:
  // 0, or -2 when a section header could not be stored.
  int32_t ParseLine(std::string_view line, IniSection*& current);
  IniSection* AddSection(std::string_view name);
  void AddEntry(IniSection& section, std::string_view key, std::string_view value);

  char path[kPathChars + 2];
  uint32_t modificationTime;
  IniTable sections;
  uint32_t keyTableHint;
};

}  // namespace corvalelib
