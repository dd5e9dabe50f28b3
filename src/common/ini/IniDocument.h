// A read-only INI file: sections and keys looked up case-insensitively (ASCII) through hash
// tables, values kept as the file's bytes (text in the ANSI code page). A document remembers
// the file's modification time, so that LoadIfChanged can skip an unchanged file.
//
//   IniDocument policy;
//   policy.LoadIfChanged(widePath);
//   if (policy.IsLoaded()) opr = policy.GetInt("qen", "cvl_qen_opr");
//   std::u16string title = AnsiToWide(policy.GetString("qen", "cvl_qen_title", ""));
//   policy.Clear();
//
// A document is a plain value used by one thread at a time. It keeps of the file only what its
// sections and entries hold, each with its own copy of its names and text, in an arena of the
// document's own that goes with it (or with Clear); comments and blank lines cost nothing, so
// its memory follows the entries. The reader logs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini/IniArena.h"
#include "common/ini/IniTable.h"
#include "common/text/NarrowString.h"

namespace corvalelib {

// A key line: the node of its section's key table, then the folded key when folding changed
// a byte of it, then its text "key = value".
class IniEntry : public IniTable::Node {
 public:
  // Both end at the text's terminator, the only NUL in the value.
  AnsiStringView Text() const { return {Written(), ValueOffset() + Value().size()}; }
  AnsiStringView Value() const { return AnsiStringView(Written() + ValueOffset()); }

 private:
  // Behind the key as written and " = ".
  size_t ValueOffset() const { return size_t{writtenLength} + 3; }
};

// A section: the node of the section table, then the folded name when folding changed a byte
// of it, then the name as written.
class IniSection : public IniTable::Node {
 public:
  AnsiStringView Name() const { return {Written(), writtenLength}; }
  // Created with the first key; keyed by the folded key name.
  const IniTable& Keys() const { return keys; }

 private:
  friend class IniDocument;

  IniTable keys;
};

// What the reader passes over or drops while it parses, for a policy check: told as it
// happens, it changes nothing the document keeps. Lines count from 1 as the reader splits them.
class IniReadObserver {
 public:
  virtual ~IniReadObserver();
  // A line that is neither blank nor a comment before the first section header: dropped.
  virtual void OnLineOutsideSection(uint32_t line, std::string_view text) = 0;
  // A header, with the name as the reader keys it (a repeated one adds to the first).
  virtual void OnSection(uint32_t line, std::string_view name) = 0;
  // A key the section holds already: the first occurrence is kept, this one dropped.
  virtual void OnRepeatedKey(uint32_t line, std::string_view section, std::string_view key,
                             std::string_view value) = 0;
};

class IniDocument {
 public:
  static constexpr size_t kPathChars = 254;
  static constexpr uint32_t kSectionTableHint = 50;
  // A key table starts at the first prime not below the key count of the section before it,
  // most lists' sections holding alike, but not below kKeyTableHint nor above
  // kLargestKeyTableHint, so that one large section cannot size every table after it; then it
  // grows with its own keys.
  static constexpr uint32_t kKeyTableHint = 10;
  static constexpr uint32_t kLargestKeyTableHint = 32;
  // Names are looked up by their first kFoldedNameChars characters.
  static constexpr size_t kFoldedNameChars = 96;
  // A longer line is read as several lines.
  static constexpr size_t kLineBytes = 65534;

  IniDocument();
  IniDocument(const IniDocument&) = delete;
  IniDocument& operator=(const IniDocument&) = delete;

  // Reads the file unless this document holds it already and its modification time is the
  // same. 0 when nothing had to be done, else LoadFile's result.
  int32_t LoadIfChanged(std::u16string_view path);
  // Parses the file into the empty document: 0 parsed, -1 the file cannot be opened or read,
  // -2 a section cannot be stored. A path ends at its first NUL.
  //
  // The file is opened by its wide path, so any name Windows has can be read; Path() is that
  // path in the ANSI code page, for a log line (a name outside the code page shows with '?').
  int32_t LoadFile(std::u16string_view path, IniReadObserver* observer = nullptr);
  // The same for a path in the ANSI code page.
  int32_t LoadIfChanged(AnsiStringView path);
  int32_t LoadFile(AnsiStringView path);
  // Parses bytes held in memory into the empty document as LoadFile reads a file of them,
  // through the same buffer: 0 parsed, -2 a section cannot be stored. No file is behind
  // them, so the document has no path and no time, and IsLoaded() stays false.
  int32_t LoadBytes(std::string_view bytes);
  int32_t LoadIfChanged(std::nullptr_t) = delete;
  int32_t LoadFile(std::nullptr_t) = delete;
  bool IsLoaded() const;
  // Frees every section and entry and forgets the file. Returns 1.
  int32_t Clear();

  const IniSection* FindSection(AnsiStringView name) const;
  const IniEntry* FindEntry(AnsiStringView section, AnsiStringView key) const;
  // The same within a section found before, for a reader of many keys of one section.
  static const IniEntry* FindEntry(const IniSection& section, AnsiStringView key);
  // The value, or defaultValue (null: empty) when the section or the key is absent.
  AnsiString GetString(AnsiStringView section, AnsiStringView key, const char* defaultValue) const;
  // The value read as an unsigned decimal number; 0 when absent or empty.
  uint32_t GetInt(AnsiStringView section, AnsiStringView key) const;
  static uint32_t GetInt(const IniSection& section, AnsiStringView key);
  // The same of an entry found before.
  static uint32_t GetInt(const IniEntry& entry);
  // The section's folded key names in file order.
  std::vector<AnsiString> GetKeyNames(AnsiStringView section) const;

  AnsiStringView Path() const { return path; }
  uint32_t ModificationTime() const { return modificationTime; }
  // Keyed by the folded section name, in the order the names first appeared.
  const IniTable& Sections() const { return sections; }
  // The memory the document holds for its records; LoadFile's read buffer comes and goes.
  size_t HeldBytes() const { return arena.HeldBytes(); }

 private:
  class FoldedName;
  class TextFileReader;
  class Parser;
  struct Line;

  struct GivenPath {
    std::u16string wide;  // to open
    AnsiString shown;     // for Path()
  };
  static GivenPath Given(std::u16string_view newPath);
  static GivenPath Given(AnsiStringView newPath);
  int32_t LoadIfChanged(GivenPath given);
  int32_t Load(GivenPath given, IniReadObserver* observer = nullptr);

  char path[kPathChars + 2];
  std::u16string openedPath;  // whole, as it was opened; the time is read through it
  uint32_t modificationTime;
  IniTable sections;
  IniArena arena;
};

}  // namespace corvalelib
