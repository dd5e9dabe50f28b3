#include "common/IniDocument.h"

#include <algorithm>
#include <cstring>
#include <memory>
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
// The bytes are not translated ahead: a CR LF pair can only end a line, so the line's last
// byte is rewritten in place.
class TextFileReader {
 public:
  explicit TextFileReader(platform::FileHandle file)
      : file(file), buffer(new (std::nothrow) char[kCapacity]), failed(!buffer), atEnd(!buffer) {}

  // The next line's text, which a NUL byte ends early (entries are C strings); false after
  // the last line.
  bool ReadLine(std::string_view* text) {
    for (;;) {
      char* start = buffer.get() + begin;
      const size_t available = end - begin;
      size_t length;      // bytes of the file the line takes
      size_t textLength;  // bytes of the line in text mode
      // kLineBytes + 1 bytes decide a line: a CR LF pair is one byte in text mode.
      const size_t window = std::min(available, IniDocument::kLineBytes + 1);
      if (const auto* lf = static_cast<const char*>(std::memchr(start, '\n', window))) {
        const size_t at = lf - start;
        if (at > 0 && start[at - 1] == '\r') {
          start[at - 1] = '\n';
          length = at + 1;
          textLength = at;
        } else if (at < IniDocument::kLineBytes) {
          length = textLength = at + 1;
        } else {
          length = textLength = IniDocument::kLineBytes;  // the LF starts the next line
        }
      } else if (available > IniDocument::kLineBytes) {
        length = textLength = IniDocument::kLineBytes;
      } else if (atEnd) {
        if (available == 0) return false;
        length = textLength = available;
      } else {
        Fill();
        continue;
      }
      if (sawNul) {
        if (const void* nul = std::memchr(start, '\0', textLength)) {
          textLength = static_cast<const char*>(nul) - start;
        }
      }
      *text = {start, textLength};
      begin += length;
      return true;
    }
  }

  // A read that failed ends the file too; the document is then not loaded.
  bool Failed() const { return failed; }

 private:
  static constexpr size_t kReadBytes = 64 * 1024;
  // The bytes that decide a line, and one read.
  static constexpr size_t kCapacity = IniDocument::kLineBytes + 1 + kReadBytes;

  // Called with at most kLineBytes bytes left, so one read always fits.
  void Fill() {
    char* data = buffer.get();
    std::memmove(data, data + begin, end - begin);
    end -= begin;
    begin = 0;
    uint32_t got = 0;
    if (!platform::ReadFile(file, data + end, static_cast<uint32_t>(kReadBytes), &got)) {
      failed = true;
      got = 0;
    }
    if (got == 0) atEnd = true;
    if (const void* ctrlZ = std::memchr(data + end, '\x1A', got)) {
      got = static_cast<uint32_t>(static_cast<const char*>(ctrlZ) - (data + end));
      atEnd = true;
    }
    // Files without a NUL, nearly all, are not searched for one line by line.
    if (!sawNul && std::memchr(data + end, '\0', got)) sawNul = true;
    end += got;
  }

  platform::FileHandle file;
  std::unique_ptr<char[]> buffer;
  size_t begin = 0;  // first byte not handed out yet
  size_t end = 0;    // end of the bytes read
  bool failed;
  bool atEnd;
  bool sawNul = false;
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

// Copies and returns the end of the copy; an empty value has no bytes to copy from.
char* Put(char* out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

template <class Traits>
std::basic_string_view<char, Traits> CutAtNul(std::basic_string_view<char, Traits> text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

// The form a name is looked up by, on the stack: its first kFoldedNameChars characters with
// A-Z made lower case, and their ELF hash. Lookups allocate nothing.
class IniDocument::FoldedName {
 public:
  explicit FoldedName(std::string_view name) {
    Fold<false>(name);
    hash = ElfHash(View());
  }
  // A key line's key: folded while the "=" that ends it is looked for (equals is the line's
  // size when there is none), without the one blank that may stand before the "=".
  FoldedName(std::string_view line, size_t* equals) {
    *equals = Fold<true>(line);
    if (length > 0 && length == *equals && line[length - 1] == ' ') --length;
    hash = ElfHash(View());
  }

  std::string_view View() const { return {bytes, length}; }
  uint32_t Hash() const { return hash; }
  // False when the name as written starts with its folded form, which then needs no copy.
  bool Changed() const { return changed; }

  // Keys the record that starts with the node: the folded name is copied behind the record
  // when the name as written does not start with it.
  template <class Record>
  void KeyRecord(Record& record) const {
    record.hash = hash;
    record.keyOffset = sizeof(Record);
    record.keyLength = static_cast<uint8_t>(length);
    record.writtenOffset = changed ? static_cast<uint8_t>(length) : 0;
    if (changed) std::memcpy(reinterpret_cast<char*>(&record) + sizeof(Record), bytes, length);
  }

 private:
  // Folds the first kFoldedNameChars characters, or with kToEquals those before the first "=";
  // returns the position of that "=" (the text's size when there is none). Locals, not
  // members, carry the loop: every byte stored may alias a member.
  template <bool kToEquals>
  size_t Fold(std::string_view text) {
    const size_t limit = std::min(text.size(), IniDocument::kFoldedNameChars);
    char lowered = 0;
    size_t i = 0;
    for (; i < limit; ++i) {
      const char c = text[i];
      if (kToEquals && c == '=') break;
      const char lower = LowerAscii(c);
      lowered |= static_cast<char>(c ^ lower);
      bytes[i] = lower;
    }
    length = i;
    changed = lowered != 0;
    if (!kToEquals || i < limit) return i;
    // Past the folded part the "=" is only looked for.
    return std::min(text.find('=', i), text.size());
  }

  char bytes[100];
  size_t length;
  uint32_t hash;
  bool changed;
  static_assert(IniDocument::kFoldedNameChars < sizeof(bytes));
};

IniDocument::IniDocument() : path{}, modificationTime(0) {}

// The given path is copied first: it may be this document's own Path(). The time is read
// through the stored path, which names the same file: the two differ in letter case only.
int32_t IniDocument::LoadIfChanged(AnsiStringView newPath) {
  const AnsiString given(CutAtNul(newPath));
  if (modificationTime != 0 && SamePath(path, given.c_str()) &&
      ReadModificationTime(AnsiToWide(Path())) == modificationTime) {
    return 0;
  }
  Clear();
  return LoadFile(given);
}

int32_t IniDocument::LoadFile(AnsiStringView newPath) {
  const AnsiString given(CutAtNul(newPath));
  std::memset(path, 0, sizeof(path));
  given.copy(path, kPathChars);
  modificationTime = 0;
  const std::u16string widePath = AnsiToWide(given);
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
  arena.Release();
  std::memset(path, 0, sizeof(path));
  modificationTime = 0;
  return 1;
}

int32_t IniDocument::ParseLine(std::string_view text, IniSection*& current) {
  size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  if (start == text.size()) return 0;
  text.remove_prefix(start);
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
  size_t equals;
  FoldedName folded(text, &equals);
  if (equals == text.size() || equals == 0) return 0;
  // One blank each side of the "=" belongs to the syntax, any further one to the key or value.
  size_t keyLength = equals;
  if (text[equals - 1] == ' ') --keyLength;
  std::string_view value = text.substr(equals + 1);
  if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  if (!value.empty() && IsLineEnd(value[0])) {
    value = {};
  } else {
    while (!value.empty() && IsLineEnd(value.back())) value.remove_suffix(1);
  }
  AddEntry(*current, text.substr(0, keyLength), folded, value);
  return 0;
}

IniSection* IniDocument::AddSection(std::string_view name) {
  if (!sections.Create(arena, IniArena::Lane::kSections, kSectionTableHint)) return nullptr;
  const FoldedName folded(name);
  if (IniTable::Node* found = sections.Find(folded.View(), folded.Hash())) {
    return static_cast<IniSection*>(found);
  }
  const size_t copied = folded.Changed() ? folded.View().size() : 0;
  void* memory =
      arena.Allocate(IniArena::Lane::kSections, sizeof(IniSection) + copied + name.size() + 1);
  if (!memory) return nullptr;
  auto* section = new (memory) IniSection;
  folded.KeyRecord(*section);
  *Put(reinterpret_cast<char*>(section + 1) + copied, name) = '\0';
  section->nameLength = static_cast<uint32_t>(name.size());
  sections.Insert(section);
  return section;
}

// Out of memory and a repeated key alike drop the entry: the first occurrence of a key wins.
void IniDocument::AddEntry(IniSection& section, std::string_view key, const FoldedName& folded,
                           std::string_view value) {
  if (!section.keys.Create(arena, IniArena::Lane::kEntries, kKeyTableHint)) return;
  const size_t copied = folded.Changed() ? folded.View().size() : 0;
  const size_t textBytes = key.size() + 3 + value.size();
  void* memory =
      arena.Allocate(IniArena::Lane::kEntries, sizeof(IniEntry) + copied + textBytes + 1);
  if (!memory) return;
  auto* entry = new (memory) IniEntry;
  folded.KeyRecord(*entry);
  char* text = reinterpret_cast<char*>(entry + 1) + copied;
  // A line written as "key = value" is its own text: one copy.
  if (value.data() == key.data() + key.size() + 3) {
    Put(text, {key.data(), textBytes});
  } else {
    Put(Put(Put(text, key), " = "), value);
  }
  text[textBytes] = '\0';
  entry->valueOffset = static_cast<uint32_t>(key.size() + 3);
  entry->valueLength = static_cast<uint32_t>(value.size());
  if (!section.keys.Insert(entry)) arena.GiveBack(IniArena::Lane::kEntries, entry);
}

const IniSection* IniDocument::FindSection(AnsiStringView name) const {
  const FoldedName folded(AsBytes(name));
  return static_cast<const IniSection*>(sections.Find(folded.View(), folded.Hash()));
}

const IniEntry* IniDocument::FindEntry(AnsiStringView section, AnsiStringView key) const {
  const IniSection* found = FindSection(section);
  if (!found) return nullptr;
  const FoldedName folded(AsBytes(key));
  return static_cast<const IniEntry*>(found->keys.Find(folded.View(), folded.Hash()));
}

AnsiString IniDocument::GetString(AnsiStringView section, AnsiStringView key,
                                  const char* defaultValue) const {
  if (const IniEntry* entry = FindEntry(section, key)) return AnsiString(entry->Value());
  return defaultValue ? defaultValue : "";
}

uint32_t IniDocument::GetInt(AnsiStringView section, AnsiStringView key) const {
  const IniEntry* entry = FindEntry(section, key);
  if (!entry) return 0;
  // Only the first 31 characters count.
  char digits[32] = {};
  entry->Value().copy(digits, sizeof(digits) - 1);
  return ParseUnsigned(digits);
}

std::vector<AnsiString> IniDocument::GetKeyNames(AnsiStringView section) const {
  std::vector<AnsiString> names;
  const IniSection* found = FindSection(section);
  if (!found) return names;
  for (const IniTable::Node* node = found->keys.First(); node; node = node->nextInOrder) {
    names.emplace_back(node->Key(), node->keyLength);
  }
  return names;
}

}  // namespace corvalelib
