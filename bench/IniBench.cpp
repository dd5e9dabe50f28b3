// The INI reader on a generated supported-antivirus list, next to two baselines in the same
// run: reading the file and splitting it into lines with memchr (the floor), and inih storing
// the same pairs into a std::unordered_map.
//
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
#include <ini.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/IniDocument.h"
#include "common/TextConvert.h"
#include "platform/Files.h"
#include "platform/Handle.h"
#include "platform/sim/Sim.h"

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

const AvList& TheAvList() {
  static const AvList list = [] {
    static const char* const kKinds[] = {"Antivirus", "Internet Security", "Endpoint Protection",
                                         "Total Security"};
    AvList out;
    const char* tmp = std::getenv("TMPDIR");
    out.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qen-bench-avlist-" +
               std::to_string(getpid()) + ".ini";
    std::string text =
        "; supported antivirus products\r\n[config]\r\ncount = " + std::to_string(kProducts) +
        "\r\n";
    char line[160];
    for (int p = 0; p < kProducts; ++p) {
      const int vendor = p % 97;
      std::snprintf(line, sizeof(line), "Vendor %03d %s %05d", vendor, kKinds[p % 4], p);
      const std::string name = line;
      const std::string section = "av" + std::to_string(p);
      out.sections.emplace_back(section.begin(), section.end());
      text += "\r\n[" + section + "]\r\ncrc = " + std::to_string(Crc32(name)) +
              "\r\nname = " + name + "\r\nkeywordcount = " + std::to_string(kKeywords) + "\r\n";
      for (int k = 0; k < kKeywords; ++k) {
        static const char* const kForms[] = {"v%03dp%05d.exe", "V%03d Shield %05d", "v%03dsvc%05d",
                                             "{%08X-AV%05d}"};
        std::snprintf(line, sizeof(line), kForms[k % 4], vendor, p);
        text += "keyword" + std::to_string(k) + " = " + line + " " + std::to_string(k) + "\r\n";
      }
    }
    std::ofstream(out.path, std::ios::binary | std::ios::trunc) << text;
    out.bytes = text.size();
    std::atexit([] { std::remove(TheAvList().path.c_str()); });
    return out;
  }();
  return list;
}

// The list as the seam names it: a host file, through Z: as Wine maps it.
std::string SeamPath() {
  sim::MapDrive(u'Z', "/");
  return "Z:" + TheAvList().path;
}

void Count(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(TheAvList().bytes));
  state.SetItemsProcessed(state.iterations() * kPairs);
}

// The floor: the same file through the same seam, cut into lines and nothing more.
void BM_ReadAndSplitLines(benchmark::State& state) {
  const std::u16string path = corvalelib::AnsiToWide(SeamPath().c_str());
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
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
    benchmark::DoNotOptimize(lines);
  }
  Count(state);
}
BENCHMARK(BM_ReadAndSplitLines)->Unit(benchmark::kMillisecond);

void BM_IniDocumentLoadFile(benchmark::State& state) {
  const std::string path = SeamPath();
  for (auto _ : state) {
    IniDocument doc;
    if (doc.LoadFile(path.c_str()) != 0) state.SkipWithError("LoadFile failed");
    benchmark::DoNotOptimize(doc.Sections().Count());
  }
  Count(state);
}
BENCHMARK(BM_IniDocumentLoadFile)->Unit(benchmark::kMillisecond);

using PairMap = std::unordered_map<std::string, std::string>;

int StorePair(void* user, const char* section, const char* name, const char* value) {
  std::string key = section;
  key += '\n';
  key += name;
  static_cast<PairMap*>(user)->emplace(std::move(key), value);
  return 1;
}

void BM_InihUnorderedMap(benchmark::State& state) {
  for (auto _ : state) {
    PairMap pairs;
    if (ini_parse(TheAvList().path.c_str(), StorePair, &pairs) != 0) {
      state.SkipWithError("ini_parse failed");
    }
    benchmark::DoNotOptimize(pairs.size());
  }
  Count(state);
}
BENCHMARK(BM_InihUnorderedMap)->Unit(benchmark::kMillisecond);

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

}  // namespace
