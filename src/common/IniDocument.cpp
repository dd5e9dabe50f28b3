#include "common/IniDocument.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/TextConvert.h"
#include "platform/Files.h"
#include "platform/Handle.h"

namespace corvalelib {

namespace {

// isspace of the C locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The form a name is looked up by, on the stack: lookups allocate nothing.
class FoldedName {
 public:
  explicit FoldedName(std::string_view name)
      : length(std::min(name.size(), IniDocument::kFoldedNameChars)) {
    std::transform(name.begin(), name.begin() + length, bytes, LowerAscii);
  }
  std::string_view View() const { return {bytes, length}; }

 private:
  char bytes[100];
  size_t length;
  static_assert(IniDocument::kFoldedNameChars < sizeof(bytes));
};

// Case-insensitive over at most 255 characters, as the paths of two loads are compared.
bool SamePath(const char* stored, const char* given) {
  for (size_t i = 0; i < IniDocument::kPathChars + 1; ++i) {
    const char a = LowerAscii(stored[i]);
    if (a != LowerAscii(given[i])) return false;
    if (a == '\0') return true;
  }
  return true;
}

// The low 32 bits of the file's last-write time in seconds since 1970; 0 when unknown.
uint32_t ReadModificationTime(const std::u16string& path) {
  platform::FileAttributeData data;
  if (!platform::GetFileAttributesEx(path.c_str(), &data)) return 0;
  return static_cast<uint32_t>(platform::FileTimeToUnixSeconds(data.lastWriteTime));
}

// strtoul with base 10 as the 32-bit Windows runtime computes it: a magnitude above
// 4294967295 saturates before a minus sign negates it, so "-4294967296" gives 1 there. The
// C library of a 64-bit host would give other results, hence no call to it.
uint32_t ParseUnsigned(const char* text) {
  while (IsSpace(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  uint32_t value = 0;
  bool overflow = false;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const uint32_t digit = static_cast<uint32_t>(*text - '0');
    if (value > (UINT32_MAX - digit) / 10) {
      overflow = true;
    } else {
      value = value * 10 + digit;
    }
  }
  if (overflow) value = UINT32_MAX;
  return negative ? 0u - value : value;
}

// Hands a file out line by line as fgets with a 65,535-byte buffer does on a file opened in
// the C runtime's text mode: a line ends after its LF, after kLineBytes bytes, or at the end of
// the file; CR LF reads as LF, a lone CR stays. A Ctrl-Z byte ends the file, as it does in
// text mode on Windows, so a file an old editor closed with one reads the same there and here.
class TextFileReader {
 public:
  explicit TextFileReader(platform::FileHandle file)
      : file(file), buffer(new (std::nothrow) char[kCapacity]), failed(!buffer), atEnd(!buffer) {}

  // False after the last line.
  bool ReadLine(std::string_view* line) {
    if (!buffer) return false;
    for (;;) {
      const size_t available = ready - begin;
      const size_t limit = std::min(available, IniDocument::kLineBytes);
      const char* start = buffer.get() + begin;
      size_t length = 0;
      if (const void* lf = std::memchr(start, '\n', limit)) {
        length = static_cast<const char*>(lf) - start + 1;
      } else if (available >= IniDocument::kLineBytes || (atEnd && available > 0)) {
        length = limit;
      } else if (atEnd) {
        return false;
      } else {
        Fill();
        continue;
      }
      *line = {start, length};
      begin += length;
      return true;
    }
  }

  // A read that failed ends the file too; the document is then not loaded.
  bool Failed() const { return failed; }

 private:
  static constexpr size_t kReadBytes = 64 * 1024;
  // A line not yet complete, a CR waiting for its next byte, and one read.
  static constexpr size_t kCapacity = IniDocument::kLineBytes + 1 + kReadBytes;

  void Fill() {
    char* data = buffer.get();
    std::memmove(data, data + begin, end - begin);
    ready -= begin;
    end -= begin;
    begin = 0;
    uint32_t got = 0;
    const auto bytes = static_cast<uint32_t>(std::min(kReadBytes, kCapacity - end));
    if (!platform::ReadFile(file, data + end, bytes, &got)) {
      failed = true;
      got = 0;
    }
    if (got == 0) atEnd = true;
    end += got;
    Translate();
  }

  // Text mode over the bytes behind `ready`, in place: the output never passes the input.
  void Translate() {
    char* data = buffer.get();
    if (const void* ctrlZ = std::memchr(data + ready, '\x1A', end - ready)) {
      end = static_cast<const char*>(ctrlZ) - data;
      atEnd = true;
    }
    size_t out = ready;
    size_t in = ready;
    while (in < end) {
      const auto* cr = static_cast<const char*>(std::memchr(data + in, '\r', end - in));
      const size_t run = (cr ? cr - data : end) - in;
      if (out != in) std::memmove(data + out, data + in, run);
      out += run;
      in += run;
      if (!cr) break;
      if (in + 1 == end && !atEnd) break;  // decided by the next read
      const bool pair = in + 1 < end && data[in + 1] == '\n';
      data[out++] = pair ? '\n' : '\r';
      in += pair ? 2 : 1;
    }
    const size_t pending = end - in;
    if (pending > 0) data[out] = data[in];
    ready = out;
    end = out + pending;
  }

  platform::FileHandle file;
  std::unique_ptr<char[]> buffer;
  size_t begin = 0;  // first byte not handed out yet
  size_t ready = 0;  // end of the translated bytes
  size_t end = 0;    // end of the bytes read: `ready`, or one more for a CR still undecided
  bool failed;
  bool atEnd;
};

// The name of a header, from the text after its "[": up to the first "]" followed by a line
// break, or else the whole rest of the line, line break included.
std::string_view HeaderName(std::string_view rest) {
  for (size_t close = rest.find(']'); close != std::string_view::npos;
       close = rest.find(']', close + 1)) {
    if (close + 1 < rest.size() && IsLineEnd(rest[close + 1])) return rest.substr(0, close);
  }
  return rest;
}

void DestroyEntry(void* entry) { IniEntry::Destroy(static_cast<IniEntry*>(entry)); }
void DestroySection(void* section) { delete static_cast<IniSection*>(section); }

}  // namespace

IniEntry* IniEntry::Create(std::string_view key, std::string_view value) {
  const size_t textBytes = key.size() + 3 + value.size() + 1;
  void* memory = ::operator new(sizeof(IniEntry) + textBytes, std::nothrow);
  if (!memory) return nullptr;
  auto* entry = new (memory) IniEntry;
  char* text = reinterpret_cast<char*>(entry + 1);
  char* valueText = std::copy(key.begin(), key.end(), text);
  valueText = std::copy_n(" = ", 3, valueText);
  *std::copy(value.begin(), value.end(), valueText) = '\0';
  entry->value = valueText;
  return entry;
}

void IniEntry::Destroy(IniEntry* entry) {
  if (!entry) return;
  entry->~IniEntry();
  ::operator delete(entry);
}

IniSection::IniSection(std::unique_ptr<char[]> name) : name(std::move(name)), keys(&DestroyEntry) {}

IniSection* IniSection::Create(std::string_view name) {
  std::unique_ptr<char[]> copy(new (std::nothrow) char[name.size() + 1]);
  if (!copy) return nullptr;
  *std::copy(name.begin(), name.end(), copy.get()) = '\0';
  return new (std::nothrow) IniSection(std::move(copy));
}

IniDocument::IniDocument()
    : path{}, modificationTime(0), sections(&DestroySection), keyTableHint(kDefaultKeyTableHint) {}

// The given path is copied first: it may be this document's own Path(). The time is read
// through the stored path, which names the same file: the two differ in letter case only.
int32_t IniDocument::LoadIfChanged(const char* newPath) {
  const std::string given = newPath ? newPath : "";
  if (modificationTime != 0 && SamePath(path, given.c_str()) &&
      ReadModificationTime(AnsiToWide(path)) == modificationTime) {
    return 0;
  }
  Clear();
  return LoadFile(given.c_str());
}

int32_t IniDocument::LoadFile(const char* newPath) {
  const std::string given = newPath ? newPath : "";
  std::memset(path, 0, sizeof(path));
  given.copy(path, kPathChars);
  modificationTime = 0;
  const std::u16string widePath = AnsiToWide(given.c_str());
  platform::UniqueFileHandle file(
      platform::CreateFile(widePath.c_str(), platform::FileOpenMode::kRead));
  if (!file) return -1;
  TextFileReader reader(file.get());
  IniSection* current = nullptr;
  for (std::string_view line; reader.ReadLine(&line);) {
    if (ParseLine(line, current) != 0) return -2;
  }
  if (reader.Failed()) return -1;
  file.reset();
  // The whole path, not the stored one: a longer path would name another file, or none.
  modificationTime = ReadModificationTime(widePath);
  return 0;
}

bool IniDocument::IsLoaded() const { return path[0] != '\0' && modificationTime != 0; }

int32_t IniDocument::Clear() {
  sections.Clear();
  std::memset(path, 0, sizeof(path));
  modificationTime = 0;
  return 1;
}

int32_t IniDocument::ParseLine(std::string_view line, IniSection*& current) {
  // Entries are C strings: a NUL byte ends the line's text.
  line = line.substr(0, line.find('\0'));
  const size_t start = std::find_if_not(line.begin(), line.end(), IsSpace) - line.begin();
  if (start == line.size()) return 0;
  const std::string_view text = line.substr(start);
  switch (text[0]) {
    case '#':
    case ';':
      return 0;
    case '[':
      current = AddSection(HeaderName(text.substr(1)));
      return current ? 0 : -2;
    default:
      break;
  }
  if (!current) return 0;
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return 0;
  // One blank each side of the "=" belongs to the syntax, any further one to the key or value.
  const std::string_view key = text.substr(0, text[equals - 1] == ' ' ? equals - 1 : equals);
  std::string_view value = text.substr(equals + 1);
  if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  if (!value.empty() && IsLineEnd(value[0])) {
    value = {};
  } else {
    while (!value.empty() && IsLineEnd(value.back())) value.remove_suffix(1);
  }
  AddEntry(*current, key, value);
  return 0;
}

IniSection* IniDocument::AddSection(std::string_view name) {
  if (!sections.Create(kSectionTableHint)) return nullptr;
  const FoldedName folded(name);
  if (auto* existing = static_cast<IniSection*>(sections.Find(folded.View()))) return existing;
  IniSection* section = IniSection::Create(name);
  if (!section) return nullptr;
  if (sections.Insert(folded.View(), section) != IniTable::InsertResult::kInserted) {
    delete section;
    return nullptr;
  }
  return section;
}

// Out of memory and a repeated key alike drop the entry: the first occurrence of a key wins.
void IniDocument::AddEntry(IniSection& section, std::string_view key, std::string_view value) {
  if (!section.keys.Create(keyTableHint)) return;
  IniEntry* entry = IniEntry::Create(key, value);
  if (!entry) return;
  if (section.keys.Insert(FoldedName(key).View(), entry) != IniTable::InsertResult::kInserted) {
    IniEntry::Destroy(entry);
    return;
  }
  // Sections with many keys pre-size the key tables of the sections that follow.
  if (section.keys.Count() > kDefaultKeyTableHint) keyTableHint = section.keys.Count();
}

const IniSection* IniDocument::FindSection(std::string_view name) const {
  return static_cast<const IniSection*>(sections.Find(FoldedName(name).View()));
}

const IniEntry* IniDocument::FindEntry(std::string_view section, std::string_view key) const {
  const IniSection* found = FindSection(section);
  return found ? static_cast<const IniEntry*>(found->keys.Find(FoldedName(key).View())) : nullptr;
}

std::string IniDocument::GetString(std::string_view section, std::string_view key,
                                   const char* defaultValue) const {
  if (const IniEntry* entry = FindEntry(section, key)) return entry->Value();
  return defaultValue ? defaultValue : "";
}

uint32_t IniDocument::GetInt(std::string_view section, std::string_view key) const {
  const IniEntry* entry = FindEntry(section, key);
  if (!entry) return 0;
  // Only the first 31 characters count.
  char digits[32] = {};
  std::strncpy(digits, entry->Value(), sizeof(digits) - 1);
  return ParseUnsigned(digits);
}

std::vector<std::string> IniDocument::GetKeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const IniSection* found = FindSection(section);
  if (!found) return names;
  for (const IniTable::Node* node = found->keys.First(); node; node = node->nextInOrder) {
    names.emplace_back(node->KeyView());
  }
  return names;
}

}  // namespace corvalelib
