// Arbitrary bytes as an INI file: LoadFile must parse any of them, and everything it parsed
// must be found again by its own name. A first byte of 0x80 or more repeats the rest of the
// input into a file of up to 160 KiB, so that small inputs reach long lines and the reader's
// buffer boundaries. A file whose every CR is followed by LF must read as the same file with
// LF line ends, which checks the text-mode reading across those boundaries.
//
// The bytes are read from memory, through the reader's buffer as a file of them is read. One
// input in 32 (by its size) is also written to the simulated disk and read with LoadFile,
// which must read what LoadBytes read and skip the unchanged file on LoadIfChanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini/IniDocument.h"
#include "common/ini/IniTable.h"
#include "common/text/TextConvert.h"
#include "platform/Files.h"
#include "platform/Handle.h"

using namespace corvalelib;

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// On the simulated C: drive, a fresh folder of this process.
const std::string& FilePath() {
  static const std::string path = "C:\\qen-ini-fuzz.ini";
  return path;
}

std::string FileBytes(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size < 2 || data[0] < 0x80) return bytes;
  const size_t target = static_cast<size_t>(data[0] - 0x7F) * 1280;
  const std::string unit = bytes.substr(1);
  bytes.clear();
  while (bytes.size() < target) bytes += unit;
  return bytes;
}

// The text the reader must see: up to a Ctrl-Z, CR LF as LF. None when a lone CR is there.
// Cut with find, as the harness's own loops are traced for coverage too.
std::optional<std::string> WithLfLineEnds(const std::string& bytes) {
  const std::string_view text = std::string_view(bytes).substr(0, bytes.find('\x1A'));
  std::string out;
  out.reserve(text.size());
  for (size_t start = 0;;) {
    const size_t cr = text.find('\r', start);
    if (cr == std::string_view::npos) return out.append(text.substr(start));
    if (cr + 1 == text.size() || text[cr + 1] != '\n') return std::nullopt;
    out.append(text.substr(start, cr - start));
    start = cr + 1;
  }
}

void WriteFile(const std::string& bytes) {
  const std::u16string path = AnsiToWide(FilePath().c_str());
  platform::UniqueFileHandle file(
      platform::CreateFile(path.c_str(), platform::FileOpenMode::kTruncate));
  Check(file.is_valid());
  uint32_t written = 0;
  Check(
      platform::WriteFile(file.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Every section, key and value in file order.
std::string Dump(const IniDocument& doc) {
  std::string out;
  for (const IniTable::Node* n = doc.Sections().First(); n; n = n->nextInOrder) {
    const AnsiStringView name = static_cast<const IniSection*>(n)->Name();
    out.append(name.data(), name.size()).push_back('\0');
    for (const IniTable::Node* k = static_cast<const IniSection*>(n)->Keys().First(); k;
         k = k->nextInOrder) {
      const AnsiStringView text = static_cast<const IniEntry*>(k)->Text();
      out.append(text.data(), text.size()).push_back('\0');
    }
    out.push_back('\n');
  }
  return out;
}

void CheckSection(const IniDocument& doc, const IniSection& section) {
  const AnsiStringView name = section.Name();
  Check(name.data()[name.size()] == '\0');
  Check(doc.FindSection(name) == &section);
  const std::vector<AnsiString> keys = doc.GetKeyNames(name);
  Check(keys.size() == section.Keys().Count());
  for (const AnsiString& key : keys) {
    Check(!key.empty() && key.size() <= IniDocument::kFoldedNameChars);
    for (const char c : key) Check(c < 'A' || c > 'Z');
    const IniEntry* entry = doc.FindEntry(name, key);
    Check(entry != nullptr);
    const AnsiStringView value = entry->Value();
    const AnsiStringView text = entry->Text();
    Check(text.size() >= value.size() + 4 && text.data()[text.size()] == '\0' &&
          value.data() == text.data() + text.size() - value.size());
    Check(text.substr(text.size() - value.size() - 3, 3) == " = ");
    Check(value.empty() || (!IsLineEnd(value.front()) && !IsLineEnd(value.back())));
    Check(doc.GetString(name, key, nullptr) == value);
    doc.GetInt(name, key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = FileBytes(data, size);
  IniDocument doc;
  Check(doc.LoadBytes(bytes) == 0);
  Check(!doc.IsLoaded());
  uint32_t sections = 0;
  for (const IniTable::Node* n = doc.Sections().First(); n; n = n->nextInOrder, ++sections) {
    CheckSection(doc, *static_cast<const IniSection*>(n));
  }
  Check(sections == doc.Sections().Count());

  // Names that were never written find nothing or something, but never crash.
  const AnsiString probe(reinterpret_cast<const char*>(data), std::min<size_t>(size, 120));
  if (const IniSection* found = doc.FindSection(probe)) CheckSection(doc, *found);
  doc.GetString(probe, probe, "default");
  doc.GetInt(probe, probe);
  doc.GetKeyNames(probe);

  const std::optional<std::string> text = WithLfLineEnds(bytes);
  const bool viaFile = size % 32 == 0;
  const std::string parsed = viaFile || (text && *text != bytes) ? Dump(doc) : std::string();
  if (viaFile) {
    WriteFile(bytes);
    IniDocument file;
    Check(file.LoadFile(FilePath().c_str()) == 0 && file.IsLoaded());
    Check(Dump(file) == parsed);
    Check(file.LoadIfChanged(FilePath().c_str()) == 0);  // unchanged: not read again
    Check(file.Sections().Count() == sections);
  }

  if (text && *text != bytes) {
    IniDocument plain;
    Check(plain.LoadBytes(*text) == 0);
    Check(Dump(plain) == parsed);
  }
  Check(doc.Clear() == 1 && !doc.IsLoaded() && !doc.FindSection(probe));
  return 0;
}
