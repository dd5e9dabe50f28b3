#include "common/ini/IniDocument.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "common/text/TextConvert.h"
#include "platform/Files.h"
#include "platform/Handle.h"

namespace corvalelib {

namespace {

enum CharClass : uint8_t { kSpace = 1, kLineEnd = 2 };

constexpr auto kCharClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (const unsigned char c : {' ', '\t', '\v', '\f'}) classes[c] = kSpace;
  for (const unsigned char c : {'\r', '\n'}) classes[c] = kSpace | kLineEnd;
  return classes;
}();

// isspace of the C locale.
bool IsSpace(char c) { return kCharClasses[static_cast<unsigned char>(c)] & kSpace; }

bool IsLineEnd(char c) { return kCharClasses[static_cast<unsigned char>(c)] & kLineEnd; }

// ASCII case-insensitive, as the paths of two loads are compared. A path longer than the
// kPathChars characters a document keeps never matches: it is always read again.
bool SamePath(std::u16string_view stored, std::u16string_view given) {
  if (stored.size() > IniDocument::kPathChars || given.size() != stored.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i)
    if (FoldAscii(stored[i]) != FoldAscii(given[i])) return false;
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
uint32_t ParseUnsigned(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  uint32_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint32_t digit = static_cast<uint32_t>(text[i] - '0');
    if (value > (UINT32_MAX - digit) / 10) {
      overflow = true;
    } else {
      value = value * 10 + digit;
    }
  }
  if (overflow) value = UINT32_MAX;
  return negative ? 0u - value : value;
}

// The reader's buffer ends with this many bytes that are never read into, so that a line can
// be scanned in whole words and copied in whole blocks.
constexpr size_t kCopyBlock = 16;
constexpr size_t kReadSlack = kCopyBlock;

// The 8 bytes at p, the first one lowest.
uint64_t WordAt(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    return word;
  }
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(p[i]);
  return word;
}

// The lowest count bytes of word (1 to 8), the others cleared.
uint64_t LowBytes(uint64_t word, size_t count) {
  return count >= 8 ? word : word & ((uint64_t{1} << (8 * count)) - 1);
}

constexpr uint64_t kEachByte = 0x0101010101010101;

// Nonzero when a byte of word is A-Z or 0x80 or more.
uint64_t NotPlain(uint64_t word) {
  const uint64_t upper = (word + kEachByte * (0x80 - 'A')) & ~(word + kEachByte * (0x80 - 'Z' - 1));
  return (word | upper) & (kEachByte * 0x80);
}

// The first "=" of the line, or null. Keys are short, so whole words are searched here rather
// than calling memchr; the word at the end of the text reads into the buffer's slack.
const char* FindEquals(const char* text, const char* end) {
  for (const char* p = text; p < end; p += sizeof(uint64_t)) {
    const uint64_t x = WordAt(p) ^ (kEachByte * '=');
    // The lowest byte flagged is the first "=": a borrow only flags bytes above it.
    if (const uint64_t found = (x - kEachByte) & ~x & (kEachByte * 0x80)) {
      const char* equals = p + std::countr_zero(found) / 8;
      return equals < end ? equals : nullptr;
    }
  }
  return nullptr;
}

// FoldedElfHash of a key in the reader's text. A key of other bytes than A-Z and 0x80 or more,
// nearly every key, is its own folded form, and its first six ELF steps are h * 16 + c, which
// never reach the top four bits: they are taken from one word at once.
uint32_t KeyHash(const char* key, size_t length, bool* changed) {
  uint64_t notPlain = 0;
  size_t i = 0;
  for (; i + 8 < length; i += 8) notPlain |= NotPlain(WordAt(key + i));
  notPlain |= NotPlain(LowBytes(WordAt(key + i), length - i));
  if (notPlain) return FoldedElfHash({key, length}, changed);
  *changed = false;
  const size_t prefix = std::min<size_t>(length, 6);
  // b0 * 16 + b1, b2 * 16 + b3 and b4 * 16 + b5 in 16-bit lanes, then each at its weight.
  constexpr uint64_t kEvenBytes = 0x000000FF00FF00FF;
  const uint64_t first = LowBytes(WordAt(key), prefix);
  const uint64_t pairs = ((first & kEvenBytes) << 4) + ((first >> 8) & kEvenBytes);
  uint32_t h =
      static_cast<uint32_t>(((pairs & 0xFFFF) << 16) + ((pairs >> 8) & 0xFFFF00) + (pairs >> 32));
  h >>= 4 * (6 - prefix);
  for (i = 6; i < length; ++i) h = ElfHashStep(h, static_cast<unsigned char>(key[i]));
  return h;
}

// A name in the reader's buffer as the tables key it: its first kFoldedNameChars characters with
// A-Z made lower case, copied only when that changes a byte; nearly every name is its own key.
// KeyHash reads whole words into the buffer's slack, so a caller's name is folded by FoldedName.
class NameInLine {
 public:
  NameInLine(const char* name, size_t length)
      : bytes(name), length(std::min(length, IniDocument::kFoldedNameChars)) {
    hash = KeyHash(name, this->length, &changed);
    if (changed) {
      for (size_t i = 0; i < this->length; ++i) folded[i] = FoldAscii(name[i]);
      bytes = folded;
    }
  }
  NameInLine(const NameInLine&) = delete;
  NameInLine& operator=(const NameInLine&) = delete;

  std::string_view View() const { return {bytes, length}; }
  uint32_t Hash() const { return hash; }
  bool Changed() const { return changed; }

 private:
  const char* bytes;
  size_t length;
  uint32_t hash;
  bool changed;
  char folded[IniDocument::kFoldedNameChars];
};

// The end of a header's name, from the text after its "[": the first "]" followed by a line
// break, or else the end of the line, line break included.
const char* HeaderNameEnd(const char* name, const char* end) {
  for (const char* close = name;
       (close = static_cast<const char*>(std::memchr(close, ']', end - close))); ++close) {
    if (close + 1 < end && IsLineEnd(close[1])) return close;
  }
  return end;
}

// Copies and returns the end of the copy; an empty value has no bytes to copy from.
char* Put(char* out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Copies count bytes in whole blocks: up to kCopyBlock - 1 bytes more are read behind the
// source and written behind the copy.
void CopyBlocks(char* out, const char* from, size_t count) {
  static_assert(kCopyBlock <= IniArena::kTailSlack && kCopyBlock <= kReadSlack);
  for (size_t i = 0; i < count; i += kCopyBlock) std::memcpy(out + i, from + i, kCopyBlock);
}

template <class Char, class Traits>
std::basic_string_view<Char, Traits> CutAtNul(std::basic_string_view<Char, Traits> text) {
  return text.substr(0, text.find(Char{}));
}

}  // namespace

// The form a name is looked up by, on the stack: its first kFoldedNameChars characters with
// A-Z made lower case, and their ELF hash. Lookups allocate nothing.
class IniDocument::FoldedName {
 public:
  explicit FoldedName(std::string_view name)
      : length(std::min(name.size(), IniDocument::kFoldedNameChars)) {
    for (size_t i = 0; i < length; ++i) bytes[i] = FoldAscii(name[i]);
    hash = ElfHash(View());
  }

  std::string_view View() const { return {bytes, length}; }
  uint32_t Hash() const { return hash; }

 private:
  char bytes[100];
  size_t length;
  uint32_t hash;
  static_assert(IniDocument::kFoldedNameChars < sizeof(bytes));
};

// A line as the reader hands it out: its bytes in text mode, cut at a NUL. They stay until
// the next line is read. A line that ends in CR LF ends at the CR, which text mode reads as the
// LF: the parser writes that LF only where it keeps or shows the line's end, since rewriting the
// byte of every line makes the reads of the line's last word wait for the write.
struct IniDocument::Line {
  const char* text;
  const char* end;
  char* crBeforeLf;  // the CR of a CR LF end, or null

  void InTextMode() const {
    if (crBeforeLf) *crBeforeLf = '\n';
  }
};

// Reads a file through a buffer of its own and hands it out line by line as fgets with a
// 65,535-byte buffer does on a file opened in the C runtime's text mode: a line ends after its
// LF, after kLineBytes bytes, or at the end of the file; CR LF reads as LF, a lone CR stays. A
// Ctrl-Z byte ends the file, as it does in text mode on Windows, so a file an old editor closed
// with one reads the same there and here. The bytes are not translated ahead: a CR LF pair can
// only end a line, so the line's last byte is rewritten in place. The buffer holds a read and
// the part of a line before it, whatever the size of the file.
class IniDocument::TextFileReader {
 public:
  explicit TextFileReader(platform::FileHandle file) : TextFileReader() { this->file = file; }
  // The bytes, read in the same steps as a file of them.
  explicit TextFileReader(std::string_view bytes) : TextFileReader() {
    memory = bytes;
    fromMemory = true;
  }

  // The next line, which a NUL byte ends early (entries are C strings); false after the last
  // line.
  bool ReadLine(Line* line) {
    for (;;) {
      char* const start = next;
      const size_t available = end - start;
      char* textEnd;
      // kLineBytes + 1 bytes decide a line: a CR LF pair is one byte in text mode.
      const size_t window = std::min(available, IniDocument::kLineBytes + 1);
      // Before the first read there is no text to search.
      auto* lf = window ? static_cast<char*>(std::memchr(start, '\n', window)) : nullptr;
      char* crBeforeLf = nullptr;
      if (lf) {
        if (lf > start && lf[-1] == '\r') {
          crBeforeLf = lf - 1;
          textEnd = lf;
          next = lf + 1;
        } else if (lf - start < static_cast<ptrdiff_t>(IniDocument::kLineBytes)) {
          textEnd = next = lf + 1;
        } else {
          textEnd = next = start + IniDocument::kLineBytes;  // the LF starts the next line
        }
      } else if (available > IniDocument::kLineBytes) {
        textEnd = next = start + IniDocument::kLineBytes;
      } else if (atEnd) {
        if (available == 0) return false;
        textEnd = next = end;
      } else {
        Fill();
        continue;
      }
      if (sawNul) {
        if (auto* nul = static_cast<char*>(std::memchr(start, '\0', textEnd - start))) {
          textEnd = nul;
          crBeforeLf = nullptr;
        }
      }
      *line = {start, textEnd, crBeforeLf};
      return true;
    }
  }

  // A failed read or buffer ends the file too; the document is then not loaded.
  bool ReadFailed() const { return readFailed; }
  bool OutOfMemory() const { return outOfMemory; }

 private:
  static constexpr size_t kReadBytes = 64 * 1024;
  static constexpr size_t kBufferBytes = IniDocument::kLineBytes + kReadBytes + kReadSlack;

  // Called with at most kLineBytes bytes not handed out yet and no LF among them; they move
  // to the front of the buffer and the read goes behind them.
  TextFileReader() : buffer(new (std::nothrow) char[kBufferBytes]) {
    if (!buffer) outOfMemory = atEnd = true;
  }

  bool Read(char* data, uint32_t* got) {
    if (!fromMemory) return platform::ReadFile(file, data, static_cast<uint32_t>(kReadBytes), got);
    *got = static_cast<uint32_t>(std::min(memory.size(), kReadBytes));
    if (*got > 0) std::memcpy(data, memory.data(), *got);
    memory.remove_prefix(*got);
    return true;
  }

  void Fill() {
    const size_t kept = end - next;
    if (kept > 0) std::memmove(buffer.get(), next, kept);
    next = buffer.get();
    char* data = next + kept;
    uint32_t got = 0;
    if (!Read(data, &got)) {
      readFailed = true;
      got = 0;
    }
    if (got == 0) atEnd = true;
    if (const void* ctrlZ = std::memchr(data, '\x1A', got)) {
      got = static_cast<uint32_t>(static_cast<const char*>(ctrlZ) - data);
      atEnd = true;
    }
    // Files without a NUL, nearly all, are not searched for one line by line.
    if (!sawNul && std::memchr(data, '\0', got)) sawNul = true;
    end = data + got;
  }

  platform::FileHandle file{};
  std::string_view memory;  // what is left to read, when fromMemory
  bool fromMemory = false;
  std::unique_ptr<char[]> buffer;
  char* next = nullptr;  // first byte not handed out yet
  char* end = nullptr;   // end of the bytes read
  bool readFailed = false;
  bool outOfMemory = false;
  bool atEnd = false;
  bool sawNul = false;
};

namespace {

// Keys the record that starts with its node by the name as written, which goes behind the
// folded key when folding changed a byte of it. The table sets the hash as it links the node.
// Returns where the name as written goes.
template <class Record>
char* KeyRecord(Record& record, std::string_view written, size_t keyLength, bool changed) {
  static_assert(sizeof(Record) + IniDocument::kFoldedNameChars <= UINT8_MAX);
  static_assert(IniDocument::kFoldedNameChars < 128);
  record.keyLength = static_cast<uint8_t>(keyLength);
  record.keyCopied = changed;
  record.writtenOffset = static_cast<uint8_t>(sizeof(Record) + (changed ? keyLength : 0));
  record.writtenLength = static_cast<uint16_t>(written.size());
  char* behind = reinterpret_cast<char*>(&record + 1);
  if (!changed) return behind;
  for (size_t i = 0; i < keyLength; ++i) behind[i] = FoldAscii(written[i]);
  return behind + keyLength;
}

}  // namespace

// Turns lines into sections and entries, each with its own copy of the bytes it keeps.
class IniDocument::Parser {
 public:
  Parser(IniDocument& document, IniReadObserver* observer)
      : document(document), observer(observer) {}

  // False when a section header could not be stored.
  // Observed or not, the loop is compiled apart: a load without an observer, every rule load,
  // pays nothing for one.
  template <bool kObserved>
  bool ParseAll(TextFileReader& reader) {
    for (Line line; reader.ReadLine(&line);) {
      if constexpr (kObserved) ++lineNumber;
      const char* text = line.text;
      const char* const end = line.end;
      while (text < end && IsSpace(*text)) ++text;
      if (text == end) continue;
      switch (*text) {
        case '#':
        case ';':
          continue;
        case '[':
          line.InTextMode();  // a name without its "]" ends with the line
          if (current) {
            keyTableHint = std::clamp(current->keys.Count(), kKeyTableHint, kLargestKeyTableHint);
          }
          current = AddSection(text + 1, HeaderNameEnd(text + 1, end));
          if (!current) return false;
          if constexpr (kObserved) observer->OnSection(lineNumber, AsBytes(current->Name()));
          continue;
        default:
          break;
      }
      if (!current) {
        line.InTextMode();
        if constexpr (kObserved)
          observer->OnLineOutsideSection(lineNumber, {text, static_cast<size_t>(end - text)});
        continue;
      }
      const char* equals = FindEquals(text, end);
      if (!equals || equals == text) continue;
      // One blank each side of the "=" belongs to the syntax, any further one to the key or
      // value.
      const char* keyEnd = equals[-1] == ' ' ? equals - 1 : equals;
      const char* value = equals + 1;
      if (value < end && *value == ' ') ++value;
      const char* valueEnd = value;
      if (value < end && !IsLineEnd(*value)) {
        valueEnd = end;
        while (IsLineEnd(valueEnd[-1])) --valueEnd;
      }
      AddEntry(text, keyEnd, value, valueEnd);
    }
    return true;
  }

 private:
  IniSection* AddSection(const char* name, const char* nameEnd) {
    IniTable& sections = document.sections;
    if (!sections.Create(document.arena, kSectionTableHint)) {
      return nullptr;
    }
    const std::string_view written(name, nameEnd - name);
    const NameInLine folded(name, written.size());
    IniTable::Place place;
    if (IniTable::Node* found = sections.FindPlace(folded.View(), folded.Hash(), &place)) {
      return static_cast<IniSection*>(found);
    }
    const size_t keyLength = folded.View().size();
    const bool changed = folded.Changed();
    void* memory = document.arena.Allocate(sizeof(IniSection) + (changed ? keyLength : 0) +
                                           written.size() + 1);
    if (!memory) return nullptr;
    auto* section = new (memory) IniSection;
    char* copy = KeyRecord(*section, written, keyLength, changed);
    *Put(copy, written) = '\0';
    sections.Link(section, place);
    return section;
  }

  // The key is looked up before its record is made, so that a repeated key costs no memory.
  // Out of memory and a repeated key alike drop the entry: the first occurrence of a key wins.
  // Inlined into the line loop, which then keeps the line's pointers in registers (a tenth of
  // the load's instructions).
  [[gnu::always_inline]] void AddEntry(const char* key, const char* keyEnd, const char* value,
                                       const char* valueEnd) {
    IniTable& keys = current->keys;
    IniArena& arena = document.arena;
    if (!keys.Create(arena, keyTableHint)) return;
    const size_t keyBytes = keyEnd - key;
    const size_t valueBytes = valueEnd - value;
    const NameInLine folded(key, keyBytes);
    const size_t keyLength = folded.View().size();
    const bool changed = folded.Changed();
    IniTable::Place place;
    if (keys.FindPlace(folded.View(), folded.Hash(), &place)) {
      if (observer)
        observer->OnRepeatedKey(lineNumber, AsBytes(current->Name()), {key, keyBytes},
                                {value, valueBytes});
      return;
    }
    const size_t textBytes = keyBytes + 3 + valueBytes;
    void* memory = arena.Allocate(sizeof(IniEntry) + (changed ? keyLength : 0) + textBytes + 1);
    if (!memory) return;
    auto* entry = new (memory) IniEntry;
    char* text = KeyRecord(*entry, {key, keyBytes}, keyLength, changed);
    // The copies go in whole blocks: the last one reads into the line break, the next line or
    // the buffer's slack, and writes into the arena's slack behind the record.
    if (value == keyEnd + 3) {
      CopyBlocks(text, key, textBytes);
    } else {
      CopyBlocks(text, key, keyBytes);
      std::memcpy(text + keyBytes, " = ", 3);
      CopyBlocks(text + keyBytes + 3, value, valueBytes);
    }
    text[textBytes] = '\0';
    keys.Link(entry, place);
  }

  IniDocument& document;
  IniReadObserver* const observer;
  IniSection* current = nullptr;
  uint32_t keyTableHint = kKeyTableHint;  // for the next key table made
  uint32_t lineNumber = 0;
};

IniReadObserver::~IniReadObserver() = default;

IniDocument::IniDocument() : path{}, modificationTime(0) {}

// The given path, cut at a NUL, in both forms: the wide one to open, the ANSI one to show. The
// path is copied first: it may be this document's own Path().
IniDocument::GivenPath IniDocument::Given(std::u16string_view newPath) {
  std::u16string wide(CutAtNul(newPath));
  AnsiString shown = WideToAnsi(wide.c_str());
  return {std::move(wide), std::move(shown)};
}

IniDocument::GivenPath IniDocument::Given(AnsiStringView newPath) {
  AnsiString shown(CutAtNul(newPath));
  std::u16string wide = AnsiToWide(shown);
  return {std::move(wide), std::move(shown)};
}

int32_t IniDocument::LoadIfChanged(std::u16string_view newPath) {
  return LoadIfChanged(Given(newPath));
}

int32_t IniDocument::LoadIfChanged(AnsiStringView newPath) { return LoadIfChanged(Given(newPath)); }

int32_t IniDocument::LoadFile(std::u16string_view newPath, IniReadObserver* observer) {
  return Load(Given(newPath), observer);
}

int32_t IniDocument::LoadFile(AnsiStringView newPath) { return Load(Given(newPath)); }

// The time is read through the stored path, which names the same file: the two differ in
// letter case only.
int32_t IniDocument::LoadIfChanged(GivenPath given) {
  if (modificationTime != 0 && SamePath(openedPath, given.wide) &&
      ReadModificationTime(openedPath) == modificationTime) {
    return 0;
  }
  Clear();
  return Load(std::move(given));
}

int32_t IniDocument::Load(GivenPath given, IniReadObserver* observer) {
  std::memset(path, 0, sizeof(path));
  given.shown.copy(path, kPathChars);
  openedPath = std::move(given.wide);
  modificationTime = 0;
  platform::UniqueFileHandle file(
      platform::CreateFile(openedPath.c_str(), platform::FileOpenMode::kRead));
  if (!file) return -1;
  TextFileReader reader(file.get());
  Parser parser(*this, observer);
  if (!(observer ? parser.ParseAll<true>(reader) : parser.ParseAll<false>(reader))) return -2;
  if (reader.OutOfMemory()) return -2;
  if (reader.ReadFailed()) return -1;
  file.reset();
  // The whole path, not the cut ANSI form: that would name another file, or none.
  modificationTime = ReadModificationTime(openedPath);
  return 0;
}

int32_t IniDocument::LoadBytes(std::string_view bytes) {
  std::memset(path, 0, sizeof(path));
  openedPath.clear();
  modificationTime = 0;
  TextFileReader reader(bytes);
  if (!Parser(*this, nullptr).ParseAll<false>(reader) || reader.OutOfMemory()) return -2;
  return 0;
}

bool IniDocument::IsLoaded() const { return !openedPath.empty() && modificationTime != 0; }

int32_t IniDocument::Clear() {
  sections.Clear();
  arena.Release();
  std::memset(path, 0, sizeof(path));
  openedPath.clear();
  modificationTime = 0;
  return 1;
}

const IniSection* IniDocument::FindSection(AnsiStringView name) const {
  const FoldedName folded(AsBytes(name));
  return static_cast<const IniSection*>(sections.Find(folded.View(), folded.Hash()));
}

const IniEntry* IniDocument::FindEntry(AnsiStringView section, AnsiStringView key) const {
  const IniSection* found = FindSection(section);
  return found ? FindEntry(*found, key) : nullptr;
}

const IniEntry* IniDocument::FindEntry(const IniSection& section, AnsiStringView key) {
  const FoldedName folded(AsBytes(key));
  return static_cast<const IniEntry*>(section.keys.Find(folded.View(), folded.Hash()));
}

AnsiString IniDocument::GetString(AnsiStringView section, AnsiStringView key,
                                  const char* defaultValue) const {
  if (const IniEntry* entry = FindEntry(section, key)) return AnsiString(entry->Value());
  return defaultValue ? defaultValue : "";
}

uint32_t IniDocument::GetInt(AnsiStringView section, AnsiStringView key) const {
  const IniSection* found = FindSection(section);
  return found ? GetInt(*found, key) : 0;
}

uint32_t IniDocument::GetInt(const IniSection& section, AnsiStringView key) {
  const IniEntry* entry = FindEntry(section, key);
  return entry ? GetInt(*entry) : 0;
}

uint32_t IniDocument::GetInt(const IniEntry& entry) {
  // Only the first 31 characters count.
  return ParseUnsigned(AsBytes(entry.Value()).substr(0, 31));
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
