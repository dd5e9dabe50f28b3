// The INI reader on a generated supported-antivirus list, written "key = value" and in the
// gateway's "key=value" (figures in bench/README.md), next to three baselines in the same run:
// reading the file and splitting it into lines with memchr (the floor), inih storing the same
// pairs into a std::unordered_map, and a bare parse into the same two levels of chained ELF-hash
// tables that skips all the reader can be without (the bound of that structure). Then keys of one
// ELF hash beside random keys of the same file size (5.1 ms against 5.5 ms for 40,000, 28 ms
// against 22 ms for 160,000; 2.8 s for the 40,000 when every chain was walked), and a 67 MiB policy
// of comment lines around the list beside the floor on it (14 ms against 11 ms; the document holds
// what the list alone holds, 7.75 MiB, where it held 15.75 MiB while its blocks doubled up to 16
// MiB and 79.75 MiB when it kept the file's bytes).
//
// Earlier figures:
// Measured (medians of 7 repetitions, three runs, on the shared 15-core build machine):
// LoadFile 4.6 to 4.8 times the floor (5.1 ms against 1.1 ms; 35 times before the arena, 8 to
// 9 before the file's bytes became the document's text), inih 13 to 19 times LoadFile. The
// load faults no page in after the first loads (1,870 a load before). About 310 instructions
// a line, against about 25 for the floor and 520 before. Taken apart (the same run, parts of
// the parse left out): cutting the lines in text mode into the arena is 1.4 floors, finding
// the "=" and the ends of key and value 0.8 more, the 10,001 sections 0.6, and hashing,
// making and inserting the 110,001 entries 1.7. A bare parse of the same list in memory
// (memchr for the LF and the "=", ELF hash, chained insert, no text mode) takes 2.6 floors.
//
// The list has the shape of "avlist.ini": a [config] section with the count, then one section
// per product, "av0" .. "av9999", holding its CRC, name and keywords, with CR LF line ends:
//
//   [config]
//   count = 10000
//   [av42]
//   crc = 2587820482
//   name = Vendor 042 Internet Security 00042
//   keywordcount = 8
//   keyword0 = v042p00042.exe
//   ...
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <ini.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ini/IniDocument.h"
#include "common/ini/IniTable.h"
#include "common/text/TextConvert.h"
#include "platform/Files.h"
#include "platform/Handle.h"
#include "platform/sim/Sim.h"
#include "tests/support/TempRoot.h"

using corvalelib::IniDocument;

namespace {

constexpr int kProducts = 10000;
constexpr int kKeywords = 8;
constexpr int64_t kPairs = 1 + int64_t{kProducts} * (3 + kKeywords);

uint32_t Crc32(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : text) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

struct AvList {
  std::string path;
  std::vector<corvalelib::AnsiString> sections;
  size_t bytes = 0;
};

// The list in either layout: "key = value", or the gateway's "key=value".
AvList MakeAvList(const char* equals, const char* name) {
  static const char* const kKinds[] = {"Antivirus", "Internet Security", "Endpoint Protection",
                                       "Total Security"};
  AvList out;
  out.path = (ProgramTempRoot().Path() / (std::string(name) + ".ini")).string();
  std::string text = "; supported antivirus products\r\n[config]\r\ncount" + std::string(equals) +
                     std::to_string(kProducts) + "\r\n";
  char line[160];
  for (int p = 0; p < kProducts; ++p) {
    const int vendor = p % 97;
    std::snprintf(line, sizeof(line), "Vendor %03d %s %05d", vendor, kKinds[p % 4], p);
    const std::string productName = line;
    const std::string section = "av" + std::to_string(p);
    out.sections.emplace_back(section.begin(), section.end());
    text += "\r\n[" + section + "]\r\ncrc" + equals + std::to_string(Crc32(productName)) +
            "\r\nname" + equals + productName + "\r\nkeywordcount" + equals +
            std::to_string(kKeywords) + "\r\n";
    for (int k = 0; k < kKeywords; ++k) {
      static const char* const kForms[] = {"v%03dp%05d.exe", "V%03d Shield %05d", "v%03dsvc%05d",
                                           "{%08X-AV%05d}"};
      std::snprintf(line, sizeof(line), kForms[k % 4], vendor, p);
      text += "keyword" + std::to_string(k) + equals + line + " " + std::to_string(k) + "\r\n";
    }
  }
  std::ofstream(out.path, std::ios::binary | std::ios::trunc) << text;
  out.bytes = text.size();
  return out;
}

const AvList& TheAvList() {
  static const AvList list = [] {
    AvList made = MakeAvList(" = ", "avlist");
    std::atexit([] { std::remove(TheAvList().path.c_str()); });
    return made;
  }();
  return list;
}

const AvList& TheGatewayAvList() {
  static const AvList list = [] {
    AvList made = MakeAvList("=", "avlist-gateway");
    std::atexit([] { std::remove(TheGatewayAvList().path.c_str()); });
    return made;
  }();
  return list;
}

const AvList& TheList(bool gateway) { return gateway ? TheGatewayAvList() : TheAvList(); }

// The list as the seam names it: a host file, through Z: as Wine maps it.
std::string SeamPath(bool gateway = false) {
  sim::MapDrive(u'Z', "/");
  return "Z:" + TheList(gateway).path;
}

void Count(benchmark::State& state, bool gateway = false) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(TheList(gateway).bytes));
  state.SetItemsProcessed(state.iterations() * kPairs);
}

// The floor: the file through the same seam, cut into lines and nothing more.
size_t ReadAndSplitLines(const std::u16string& path, std::vector<char>& buffer) {
  platform::UniqueFileHandle file(
      platform::CreateFile(path.c_str(), platform::FileOpenMode::kRead));
  size_t lines = 0;
  uint32_t got = 0;
  while (
      platform::ReadFile(file.get(), buffer.data(), static_cast<uint32_t>(buffer.size()), &got) &&
      got > 0) {
    for (const char *p = buffer.data(), *end = p + got;
         (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p) {
      ++lines;
    }
  }
  return lines;
}

// Argument 1: the gateway's "key=value" layout; 0: "key = value".
void BM_ReadAndSplitLines(benchmark::State& state) {
  const bool gateway = state.range(0) != 0;
  const std::u16string path = corvalelib::AnsiToWide(SeamPath(gateway).c_str());
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadAndSplitLines(path, buffer));
  }
  Count(state, gateway);
}
BENCHMARK(BM_ReadAndSplitLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IniDocumentLoadFile(benchmark::State& state) {
  const bool gateway = state.range(0) != 0;
  const std::string path = SeamPath(gateway);
  for (auto _ : state) {
    IniDocument doc;
    if (doc.LoadFile(path.c_str()) != 0) state.SkipWithError("LoadFile failed");
    benchmark::DoNotOptimize(doc.Sections().Count());
  }
  Count(state, gateway);
}
BENCHMARK(BM_IniDocumentLoadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

using PairMap = std::unordered_map<std::string, std::string>;

int StorePair(void* user, const char* section, const char* name, const char* value) {
  std::string key = section;
  key += '\n';
  key += name;
  static_cast<PairMap*>(user)->emplace(std::move(key), value);
  return 1;
}

void BM_InihUnorderedMap(benchmark::State& state) {
  const bool gateway = state.range(0) != 0;
  for (auto _ : state) {
    PairMap pairs;
    if (ini_parse(TheList(gateway).path.c_str(), StorePair, &pairs) != 0) {
      state.SkipWithError("ini_parse failed");
    }
    benchmark::DoNotOptimize(pairs.size());
  }
  Count(state, gateway);
}
BENCHMARK(BM_InihUnorderedMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A lower bound for any reader that keeps this document's two levels of chained ELF-hash tables:
// the bare parse. It does less than LoadFile: the whole file read at once and kept, so entries
// point into it instead of holding copies; no text mode, no NUL or Ctrl-Z, no folding, no
// observer; line ends found 64 bytes at a time by SSE2 compares (the benchmark program is
// x86-64 only), which alone costs a fifth of the floor's memchr a line; buckets by one multiply
// instead of a prime's remainder; nodes cut from blocks kept between loads. What is left is what
// the structure itself costs: a line's classification, the ELF hash, the chain walk that finds
// a repeat, the node and its links.
namespace bare {

struct Node {
  Node* nextInBucket;
  Node* nextInOrder;
  const char* key;
  uint32_t hash;
  uint32_t keyLength;
  uint32_t valueLength;
};

// Blocks kept from load to load: no allocation is measured.
class Blocks {
 public:
  void Rewind() {
    block = 0;
    next = end = nullptr;
  }
  void* Take(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    if (static_cast<size_t>(end - next) < bytes) {
      if (block == blocks.size()) blocks.emplace_back(new char[kBlockBytes]);
      next = blocks[block++].get();
      end = next + kBlockBytes;
    }
    void* taken = next;
    next += bytes;
    return taken;
  }

 private:
  static constexpr size_t kBlockBytes = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t block = 0;
  char* next = nullptr;
  char* end = nullptr;
};

// The ELF hash, inline, of a key of ASCII bytes (the list's are): six steps cannot reach the
// top four bits, so they need no folding.
inline uint32_t Hash(const char* key, size_t length) {
  uint32_t h = 0;
  size_t i = 0;
  for (; i < length && i < 6; ++i) h = h * 16 + static_cast<unsigned char>(key[i]);
  for (; i < length; ++i) h = corvalelib::ElfHashStep(h, static_cast<unsigned char>(key[i]));
  return h;
}

class Table {
 public:
  void Create(Blocks& blocks, uint32_t bits) {
    this->bits = bits;
    buckets = static_cast<Node**>(blocks.Take(sizeof(Node*) << bits));
    std::memset(buckets, 0, sizeof(Node*) << bits);
    first = nullptr;
    endOfOrder = &first;
    count = 0;
  }
  // The node of the key, made when there is none; *made tells which.
  Node* Insert(Blocks& blocks, const char* key, size_t keyLength, size_t valueLength, size_t extra,
               bool* made) {
    const uint32_t hash = Hash(key, keyLength);
    Node** head = &buckets[Bucket(hash)];
    for (Node* n = *head; n; n = n->nextInBucket) {
      if (n->hash == hash && n->keyLength == keyLength &&
          std::memcmp(n->key, key, keyLength) == 0) {
        *made = false;
        return n;
      }
    }
    *made = true;
    auto* node =
        reinterpret_cast<Node*>(static_cast<char*>(blocks.Take(extra + sizeof(Node))) + extra);
    *node = {*head,
             nullptr,
             key,
             hash,
             static_cast<uint32_t>(keyLength),
             static_cast<uint32_t>(valueLength)};
    *head = node;
    *endOfOrder = node;
    endOfOrder = &node->nextInOrder;
    if (++count > (1u << bits)) Grow(blocks);
    return node;
  }
  uint32_t Count() const { return count; }

 private:
  uint32_t Bucket(uint32_t hash) const { return (hash * 0x9E3779B1u) >> (32 - bits); }
  void Grow(Blocks& blocks) {
    Node* order = first;
    Node** oldEnd = endOfOrder;
    const uint32_t oldCount = count;
    Create(blocks, bits + 1);
    first = order;
    endOfOrder = oldEnd;
    count = oldCount;
    for (Node* n = first; n; n = n->nextInOrder) {
      Node*& head = buckets[Bucket(n->hash)];
      n->nextInBucket = head;
      head = n;
    }
  }

  Node** buckets = nullptr;
  Node* first = nullptr;
  Node** endOfOrder = &first;
  uint32_t count = 0;
  uint32_t bits = 0;
};

// A section: its key table in front of its node.
struct Section {
  Table keys;
  Node node;
};

uint64_t LineEnds(const char* p) {
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))}
            << (16 * i);
  }
  return mask;
}

// Sections and entries of the text, which ends with 64 bytes of NUL.
size_t Parse(const char* text, size_t size, Blocks& blocks) {
  blocks.Rewind();
  Table sections;
  sections.Create(blocks, 6);
  Section* current = nullptr;
  size_t entries = 0;
  const char* line = text;
  for (size_t block = 0; block < size; block += 64) {
    for (uint64_t ends = LineEnds(text + block); ends; ends &= ends - 1) {
      const char* const lf = text + block + std::countr_zero(ends);
      const char* end = lf > line && lf[-1] == '\r' ? lf - 1 : lf;
      const char* t = line;
      line = lf + 1;
      while (t < end && (*t == ' ' || *t == '\t')) ++t;
      if (t == end || *t == ';' || *t == '#') continue;
      bool made;
      if (*t == '[') {
        const auto* close = static_cast<const char*>(std::memchr(t, ']', end - t));
        const size_t length = (close ? close : end) - t - 1;
        Node* node = sections.Insert(blocks, t + 1, length, 0, offsetof(Section, node), &made);
        current =
            reinterpret_cast<Section*>(reinterpret_cast<char*>(node) - offsetof(Section, node));
        if (made) current->keys.Create(blocks, 4);
        continue;
      }
      const auto* equals = static_cast<const char*>(std::memchr(t, '=', end - t));
      if (!current || !equals || equals == t) continue;
      const char* keyEnd = equals[-1] == ' ' ? equals - 1 : equals;
      const char* value = equals + 1 < end && equals[1] == ' ' ? equals + 2 : equals + 1;
      current->keys.Insert(blocks, t, keyEnd - t, end - value, 0, &made);
      entries += made;
    }
  }
  return entries + sections.Count();
}

}  // namespace bare

void BM_BareChainedParse(benchmark::State& state) {
  const bool gateway = state.range(0) != 0;
  const std::u16string path = corvalelib::AnsiToWide(SeamPath(gateway).c_str());
  std::vector<char> text(TheList(gateway).bytes + 64);
  bare::Blocks blocks;
  for (auto _ : state) {
    platform::UniqueFileHandle file(
        platform::CreateFile(path.c_str(), platform::FileOpenMode::kRead));
    uint32_t got = 0;
    size_t size = 0;
    while (size < text.size() - 64 &&
           platform::ReadFile(file.get(), text.data() + size,
                              static_cast<uint32_t>(text.size() - 64 - size), &got) &&
           got > 0) {
      size += got;
    }
    std::memset(text.data() + size, 0, 64);
    if (bare::Parse(text.data(), size, blocks) != kPairs + kProducts + 1)
      state.SkipWithError("bare parse missed entries");
  }
  Count(state, gateway);
}
BENCHMARK(BM_BareChainedParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every keyword of every product looked up again, as the keyword set is built.
void BM_IniDocumentLookups(benchmark::State& state) {
  IniDocument doc;
  doc.LoadFile(SeamPath().c_str());
  static const char* const kKeys[] = {"keyword0", "keyword1", "keyword2", "keyword3",
                                      "keyword4", "keyword5", "keyword6", "keyword7"};
  for (auto _ : state) {
    size_t found = 0;
    for (const corvalelib::AnsiString& section : TheAvList().sections) {
      for (const char* key : kKeys) found += doc.FindEntry(section, key) != nullptr;
    }
    if (found != size_t{kProducts} * kKeywords) state.SkipWithError("keyword missing");
  }
  state.SetItemsProcessed(state.iterations() * kProducts * kKeywords);
}
BENCHMARK(BM_IniDocumentLookups)->Unit(benchmark::kMillisecond);

// Key tables under names that collide: a section of keys that share one ELF hash, beside a
// section of as many random keys of the same length, so both files are the same size.
struct KeyFile {
  std::string path;
  size_t bytes = 0;
};

std::string SectionOfKeys(int keys, bool colliding) {
  // 18 pairs of "aq" or "ba" after the "k": one ELF hash for all 262,144 of them.
  constexpr int kPairs = 18;
  uint64_t random = 0x9E3779B97F4A7C15u;
  std::string text = "[keys]\r\n";
  for (int i = 0; i < keys; ++i) {
    std::string key = "k";
    for (int pair = 0; pair < kPairs; ++pair) {
      if (colliding) {
        key += (i >> pair) & 1 ? "ba" : "aq";
      } else {
        for (int c = 0; c < 2; ++c) {
          random = random * 6364136223846793005u + 1442695040888963407u;
          key += static_cast<char>('a' + (random >> 33) % 26);
        }
      }
    }
    text += key + " = " + std::to_string(i) + "\r\n";
  }
  return text;
}

const KeyFile& TheKeyFile(int keys, bool colliding) {
  static std::map<std::pair<int, bool>, KeyFile> files;
  KeyFile& file = files[{keys, colliding}];
  if (file.path.empty()) {
    file.path = (ProgramTempRoot().Path() /
                 ("keys-" + std::to_string(keys) + (colliding ? "-colliding" : "-random") + ".ini"))
                    .string();
    const std::string text = SectionOfKeys(keys, colliding);
    std::ofstream(file.path, std::ios::binary | std::ios::trunc) << text;
    file.bytes = text.size();
    std::atexit([] {
      for (const auto& [key, made] : files) std::remove(made.path.c_str());
    });
  }
  return file;
}

void LoadKeyFile(benchmark::State& state, bool colliding) {
  sim::MapDrive(u'Z', "/");
  const int keys = static_cast<int>(state.range(0));
  const KeyFile& file = TheKeyFile(keys, colliding);
  const std::string path = "Z:" + file.path;
  uint32_t longest = 0;
  for (auto _ : state) {
    IniDocument doc;
    if (doc.LoadFile(path.c_str()) != 0 || doc.Sections().First() == nullptr ||
        static_cast<const corvalelib::IniSection*>(doc.Sections().First())->Keys().Count() !=
            static_cast<uint32_t>(keys)) {
      state.SkipWithError("keys not loaded");
    }
    longest =
        static_cast<const corvalelib::IniSection*>(doc.Sections().First())->Keys().LongestChain();
  }
  state.counters["longest_chain"] = longest;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.bytes));
  state.SetItemsProcessed(state.iterations() * keys);
}

void BM_LoadRandomKeys(benchmark::State& state) { LoadKeyFile(state, false); }
BENCHMARK(BM_LoadRandomKeys)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

void BM_LoadKeysOfOneElfHash(benchmark::State& state) { LoadKeyFile(state, true); }
BENCHMARK(BM_LoadKeysOfOneElfHash)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

// A large policy of comment lines around the supported list: what the document holds against
// the size of the file, and the time against the floor on the same file.
const KeyFile& TheCommentedList() {
  static const KeyFile file = [] {
    KeyFile out;
    out.path = (ProgramTempRoot().Path() / "commented.ini").string();
    std::ifstream list(TheAvList().path, std::ios::binary);
    const std::string entries((std::istreambuf_iterator<char>(list)), {});
    constexpr size_t kCommentBytes = 64 * 1024 * 1024;
    const std::string comment =
        "; a comment line as generated policies carry them by the thousand\r\n";
    std::string text;
    text.reserve(kCommentBytes + entries.size());
    while (text.size() < kCommentBytes / 2) text += comment;
    text += entries;
    while (text.size() < kCommentBytes + entries.size()) text += comment;
    std::ofstream(out.path, std::ios::binary | std::ios::trunc) << text;
    out.bytes = text.size();
    std::atexit([] { std::remove(TheCommentedList().path.c_str()); });
    return out;
  }();
  return file;
}

void CountCommented(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(TheCommentedList().bytes));
  state.counters["file_MiB"] = static_cast<double>(TheCommentedList().bytes) / (1024 * 1024);
}

void BM_CommentedListReadAndSplitLines(benchmark::State& state) {
  sim::MapDrive(u'Z', "/");
  const std::u16string path = corvalelib::AnsiToWide(("Z:" + TheCommentedList().path).c_str());
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadAndSplitLines(path, buffer));
  }
  state.counters["held_MiB"] = static_cast<double>(buffer.size()) / (1024 * 1024);
  CountCommented(state);
}
BENCHMARK(BM_CommentedListReadAndSplitLines)->Unit(benchmark::kMillisecond);

void BM_CommentedListLoadFile(benchmark::State& state) {
  sim::MapDrive(u'Z', "/");
  const std::string path = "Z:" + TheCommentedList().path;
  size_t held = 0;
  for (auto _ : state) {
    IniDocument doc;
    if (doc.LoadFile(path.c_str()) != 0 || doc.Sections().Count() != kProducts + 1) {
      state.SkipWithError("LoadFile failed");
    }
    held = doc.HeldBytes();
  }
  state.counters["held_MiB"] = static_cast<double>(held) / (1024 * 1024);
  CountCommented(state);
}
BENCHMARK(BM_CommentedListLoadFile)->Unit(benchmark::kMillisecond);

// The document of the list without its comments, for what its entries alone hold.
void BM_ListHeldBytes(benchmark::State& state) {
  const std::string path = SeamPath();
  size_t held = 0;
  for (auto _ : state) {
    IniDocument doc;
    if (doc.LoadFile(path.c_str()) != 0) state.SkipWithError("LoadFile failed");
    held = doc.HeldBytes();
  }
  state.counters["held_MiB"] = static_cast<double>(held) / (1024 * 1024);
  state.counters["file_MiB"] = static_cast<double>(TheAvList().bytes) / (1024 * 1024);
}
BENCHMARK(BM_ListHeldBytes)->Unit(benchmark::kMillisecond);

}  // namespace
