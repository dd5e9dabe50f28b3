#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ini/IniDocument.h"
#include "common/ini/IniTable.h"
#include "common/text/NarrowString.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;
using namespace std::string_literals;

namespace {

constexpr char kPolicyPath[] = "C:\\policy\\nacpolicy.ini";

class IniDocumentTest : public SimTest {
 protected:
  static std::string HostOf(const std::string& windowsPath) {
    return sim::HostPath(std::u16string(windowsPath.begin(), windowsPath.end()));
  }
  static void WriteFile(const std::string& windowsPath, const std::string& bytes) {
    const std::filesystem::path host = HostOf(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void SetModificationTime(const std::string& windowsPath, int64_t unixSeconds) {
    const struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, HostOf(windowsPath).c_str(), times, 0));
  }

  // Every section in file order as "[name]key=value|key=value", through the lookups.
  static AnsiString Dump(const IniDocument& doc) {
    AnsiString out;
    for (const IniTable::Node* n = doc.Sections().First(); n; n = n->nextInOrder) {
      const AnsiString name(static_cast<const IniSection*>(n)->Name());
      out += "[" + name + "]";
      const std::vector<AnsiString> keys = doc.GetKeyNames(name);
      for (size_t i = 0; i < keys.size(); ++i) {
        out += (i ? "|" : "") + keys[i] + "=" + doc.GetString(name, keys[i], "(default)");
      }
    }
    return out;
  }

  AnsiString Parse(const std::string& bytes) {
    WriteFile(kPolicyPath, bytes);
    EXPECT_EQ(0, doc.LoadFile(kPolicyPath));
    EXPECT_TRUE(doc.IsLoaded());
    const AnsiString dump = Dump(doc);
    doc.Clear();
    // The same bytes from memory read the same, through the same buffer.
    IniDocument fromMemory;
    EXPECT_EQ(0, fromMemory.LoadBytes(bytes));
    EXPECT_FALSE(fromMemory.IsLoaded());
    EXPECT_EQ(dump, Dump(fromMemory)) << "read from memory";
    return dump;
  }

  IniDocument doc;
};

TEST_F(IniDocumentTest, SplitsKeyLinesAtTheFirstEqualsSign) {
  struct Case {
    std::string lines;
    const char* dump;
  };
  const Case cases[] = {
      {"a=b\n", "[s]a=b"},
      {"a = b\n", "[s]a=b"},
      {"a  =  b\n", "[s]a = b"},  // key "a ", value " b"
      {"a=b=c = d\n", "[s]a=b=c = d"},
      {"a = b \t \n", "[s]a=b \t "},
      {"a =\nb = \nc=\r\nd=\n", "[s]a=|b=|c=|d="},
      {"a =  \n", "[s]a= "},
      {"a\t= b\n", "[s]a\t=b"},
      {" \t\vindented = x\n", "[s]indented=x"},
      {"a = b\r\nc = d\r\n", "[s]a=b|c=d"},
      {"last = no line break", "[s]last=no line break"},
      {"a = b\r", "[s]a=b"},
      {"a = \rafter a lone CR\n", "[s]a="},
      {"=x\n = y\nno equals\n\n   \n", "[s]"},
      {"# a = 1\n; b = 2\n  ;c = 3\nd = #4\n", "[s]d=#4"},
      {"a = 1\nb = 2\nA = 3\n", "[s]a=1|b=2"},
      {"a = x\0y\nk\0ey = 1\nb = z\n"s, "[s]a=x|b=z"},  // a NUL ends the line's text
      {"a = 1\n\032b = 2\n", "[s]a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(c.dump, Parse("[s]\n" + c.lines));
  }
}

TEST_F(IniDocumentTest, ReadsSectionHeaders) {
  struct Case {
    const char* file;
    const char* dump;
  };
  const Case cases[] = {
      {"k = 0\n[a]\nk = 1\n", "[a]k=1"},
      {"[a]\r\nk = 1\r\n", "[a]k=1"},
      {"  [a]\nk = 1\n", "[a]k=1"},
      {"[a]b]\nk = 1\n", "[a]b]k=1"},
      {"[a] # note\nk = 1\n", "[a] # note\n]k=1"},
      {"[a] # note\r\nk = 1\r\n", "[a] # note\n]k=1"},  // CR LF is one LF in the name
      {"[a]\nk = 1\n[b]", "[a]k=1[b]]"},
      {"[]\nk = 1\n", "[]k=1"},
      {"[a]\nk = 1\n[b]\nk = 2\n[A]\nk = 3\nm = 4\n", "[a]k=1|m=4[b]k=2"},
      {"[empty]\n[a]\nk = 1\n", "[empty][a]k=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.dump, Parse(c.file));
  }
}

// What a policy check is told: the lines dropped before any header, each header's name as
// keyed, each repeated key with the value dropped; the document is the same as without it.
TEST_F(IniDocumentTest, TellsAnObserverWhatItDropsAndKeepsTheSameDocument) {
  class Events : public IniReadObserver {
   public:
    void OnLineOutsideSection(uint32_t line, std::string_view text) override {
      log += "outside " + std::to_string(line) + " " + std::string(text) + "|";
    }
    void OnSection(uint32_t line, std::string_view name) override {
      log += "section " + std::to_string(line) + " " + std::string(name) + "|";
    }
    void OnRepeatedKey(uint32_t line, std::string_view section, std::string_view key,
                       std::string_view value) override {
      log += "repeat " + std::to_string(line) + " [" + std::string(section) + "] " +
             std::string(key) + "=" + std::string(value) + "|";
    }
    std::string log;
  };
  struct Case {
    const char* file;
    const char* events;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF[a]\nk = 1\n", "outside 1 \xEF\xBB\xBF[a]\n|outside 2 k = 1\n|"},
      {"; note\n\n[a] \nk = 1\n", "section 3 a] \n|"},
      {"[a]\nk = 1\nK = 2\n[A]\nk=3\n",
       "section 1 a|repeat 3 [a] K=2|section 4 a|repeat 5 [a] k=3|"},
      {"[a]\nk = 1\r\nk = 2\r\n", "section 1 a|repeat 3 [a] k=2|"},
      {"k = 0\r\n[a]\r\n", "outside 1 k = 0\n|section 2 a|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const AnsiString plain = Parse(c.file);
    Events events;
    ASSERT_EQ(0, doc.LoadFile(std::u16string_view(u"C:\\policy\\nacpolicy.ini"), &events));
    EXPECT_EQ(c.events, events.log);
    EXPECT_EQ(plain, Dump(doc));
    doc.Clear();
  }
}

// A line written "key = value" is its own text; any other is rebuilt in that form.
TEST_F(IniDocumentTest, GivesEveryEntryTheTextKeyEqualsValue) {
  struct Case {
    std::string line;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"a = b\n", "a", "a = b"},
      {"a=b\n", "a", "a = b"},
      {"a =b\r\n", "a", "a = b"},
      {"a= b\n", "a", "a = b"},
      {"a  =  b\r\n", "a ", "a  =  b"},
      {"a = \n", "a", "a = "},
      {"a =\r\n", "a", "a = "},
      {"Key = V\r\n", "key", "Key = V"},
      {"a = b\r\r\n", "a", "a = b"},
      {"a = b\0c\n"s, "a", "a = b"},
      {"a = b", "a", "a = b"},  // the file's last byte
      {"a =", "a", "a = "},
      {"a = b\r", "a", "a = b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile(kPolicyPath, "[s]\n" + c.line);
    ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
    const IniEntry* entry = doc.FindEntry("s", c.key);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(c.text, entry->Text());
    EXPECT_EQ('\0', entry->Text().data()[entry->Text().size()]);
    EXPECT_EQ(entry->Text().data() + entry->Text().size(),
              entry->Value().data() + entry->Value().size());
    doc.Clear();
  }
}

// Texts of every length across two 8-byte words, each line ended each way the reader knows,
// with keys around the six bytes that hash without folding, in lower case (the text kept as
// the line is written) and in upper case (the folded key copied before it); the line after
// must stay whole.
TEST_F(IniDocumentTest, KeepsTextsOfEveryLengthAroundWordEdges) {
  struct Ending {
    const char* bytes;
    bool lastLine;  // nothing may follow it: the file ends
  };
  constexpr Ending kEndings[] = {{"\r\n", false}, {"\n", false}, {"\r", true}, {"", true}};
  for (const Ending& ending : kEndings) {
    for (const char* equals : {" = ", "="}) {
      for (const size_t keyLength : {1, 6, 7, 8, 9}) {
        for (const bool upper : {false, true}) {
          for (size_t valueLength = 0; valueLength <= 17; ++valueLength) {
            const std::string key =
                std::string(1, upper ? 'K' : 'k') + std::string(keyLength - 1, 'e');
            const std::string value(valueLength, 'v');
            std::string file = "[s]\n" + key + equals + value + ending.bytes;
            if (!ending.lastLine) file += "z = after\n";
            SCOPED_TRACE(::testing::PrintToString(file));
            WriteFile(kPolicyPath, file);
            ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
            IniDocument fromMemory;
            ASSERT_EQ(0, fromMemory.LoadBytes(file));
            for (const IniDocument* read : {&doc, &fromMemory}) {
              std::string folded = key;
              folded[0] = 'k';
              const IniEntry* entry = read->FindEntry("s", folded.c_str());
              ASSERT_NE(nullptr, entry);
              EXPECT_EQ(key + " = " + value,
                        std::string(entry->Text().data(), entry->Text().size()));
              EXPECT_EQ('\0', entry->Text().data()[entry->Text().size()]);
              EXPECT_EQ(value, std::string(entry->Value().data(), entry->Value().size()));
              const std::vector<AnsiString> names = read->GetKeyNames("s");
              ASSERT_FALSE(names.empty());
              EXPECT_EQ(AnsiString(folded.begin(), folded.end()), names[0]);
              if (!ending.lastLine) {
                EXPECT_EQ("after", read->GetString("s", "z", ""));
              }
            }
            doc.Clear();
          }
        }
      }
    }
  }
}

// Lines of many lengths, so that the reads of the file end inside lines at many places.
TEST_F(IniDocumentTest, EntriesOfEveryReadOfALargeFileKeepTheirText) {
  constexpr int kLines = 12000;
  const auto value = [](int i) { return std::string(i * 7 % 61, static_cast<char>('a' + i % 26)); };
  std::string file;
  for (int i = 0; i < kLines; ++i) {
    if (i % 100 == 0) file += "[s" + std::to_string(i / 100) + "]\r\n";
    file += "k" + std::to_string(i) + (i % 3 ? " = " : "=") + value(i) + (i % 2 ? "\r\n" : "\n");
  }
  ASSERT_GT(file.size(), 5u * 64 * 1024);
  WriteFile(kPolicyPath, file);
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  for (int i = 0; i < kLines; ++i) {
    const std::string section = "s" + std::to_string(i / 100);
    const std::string key = "k" + std::to_string(i);
    const IniEntry* entry = doc.FindEntry(section.c_str(), key.c_str());
    ASSERT_NE(nullptr, entry) << key;
    ASSERT_EQ(key + " = " + value(i), std::string(entry->Text().data(), entry->Text().size()));
    ASSERT_EQ('\0', entry->Text().data()[entry->Text().size()]);
  }
  EXPECT_EQ(static_cast<uint32_t>(kLines / 100), doc.Sections().Count());
  IniDocument fromMemory;  // read in the same steps
  ASSERT_EQ(0, fromMemory.LoadBytes(file));
  EXPECT_EQ(Dump(doc), Dump(fromMemory));
}

TEST_F(IniDocumentTest, LooksNamesUpIgnoringAsciiCase) {
  WriteFile(kPolicyPath, "[Main Policy]\nCvl_QEN_Opr = 3\n[\xC4Z]\nKey\xC4 = x\n");
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  for (const char* section : {"Main Policy", "main policy", "MAIN POLICY"}) {
    SCOPED_TRACE(section);
    ASSERT_NE(nullptr, doc.FindSection(section));
    EXPECT_EQ("Main Policy", doc.FindSection(section)->Name());
    EXPECT_EQ("3", doc.GetString(section, "CVL_QEN_OPR", ""));
    EXPECT_EQ(3u, doc.GetInt(section, "cvl_qen_opr"));
    EXPECT_EQ("Cvl_QEN_Opr = 3", doc.FindEntry(section, "cvl_qen_OPR")->Text());
  }
  // Bytes outside A-Z are compared as they are.
  EXPECT_EQ("x", doc.GetString("\xC4z", "KEY\xC4", ""));
  EXPECT_EQ(nullptr, doc.FindSection("\xE4z"));
  EXPECT_EQ(nullptr, doc.FindSection("MainPolicy"));
}

TEST_F(IniDocumentTest, NamesCountUpToTheir96thCharacter) {
  const std::string k96(96, 'k');
  const std::string s96(96, 'S');
  WriteFile(kPolicyPath, "[" + s96 + "one]\n" + k96 + "1 = first\n" + k96 + "2 = second\n[" + s96 +
                             "two]\n" + k96.substr(1) + " = short\n");
  const AnsiString key96(k96.c_str());
  const AnsiString section96(s96.c_str());
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_EQ("first", doc.GetString(section96, key96, ""));
  EXPECT_EQ("first", doc.GetString(section96 + "x", key96 + "anything", ""));
  EXPECT_EQ("short", doc.GetString(section96, key96.substr(1), ""));
  EXPECT_EQ(std::vector<AnsiString>({key96, key96.substr(1)}), doc.GetKeyNames(section96));
  EXPECT_EQ(section96 + "one", doc.FindSection(section96)->Name());
  EXPECT_EQ(nullptr, doc.FindSection(section96.substr(1)));
}

TEST_F(IniDocumentTest, GetIntReadsTheValueAsTheWindowsRuntimeDoes) {
  struct Case {
    std::string value;
    uint32_t number;
  };
  const Case cases[] = {
      {"42", 42},
      {"12abc", 12},
      {"\t 7", 7},
      {"+8", 8},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"-1", 4294967295u},
      {"-5", 4294967291u},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"99999999999999999999999", 4294967295u},
      {"-4294967295", 1},
      {"-4294967296", 1},  // saturates first, then negates
      {std::string(30, '0') + "5", 5},
      {std::string(31, '0') + "5", 0},  // only 31 characters are read
  };
  const auto key = [](size_t i) { return "v" + std::to_string(i); };
  std::string file = "[n]\n";
  for (size_t i = 0; i < std::size(cases); ++i) file += key(i) + " = " + cases[i].value + "\n";
  WriteFile(kPolicyPath, file);
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].value);
    EXPECT_EQ(cases[i].number, doc.GetInt("n", key(i).c_str()));
  }
  EXPECT_EQ(0u, doc.GetInt("n", "absent"));
  EXPECT_EQ(0u, doc.GetInt("absent", "v0"));
}

TEST_F(IniDocumentTest, AbsentNamesGiveTheDefault) {
  WriteFile(kPolicyPath, "[s]\nempty =\nZeta = 1\nalpha = 2\nMid = 3\n[nokeys]\n");
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_EQ("", doc.GetString("s", "empty", "default"));
  EXPECT_EQ("default", doc.GetString("s", "absent", "default"));
  EXPECT_EQ("default", doc.GetString("absent", "zeta", "default"));
  EXPECT_EQ("", doc.GetString("absent", "zeta", nullptr));
  EXPECT_EQ(nullptr, doc.FindEntry("nokeys", "zeta"));
  EXPECT_EQ(std::vector<AnsiString>({"empty", "zeta", "alpha", "mid"}), doc.GetKeyNames("S"));
  EXPECT_TRUE(doc.GetKeyNames("nokeys").empty());
  EXPECT_TRUE(doc.GetKeyNames("absent").empty());
}

TEST_F(IniDocumentTest, ReadsALongLineAsSeveralLines) {
  const std::string first = "a = " + std::string(IniDocument::kLineBytes - 4, 'x');
  const std::string file = "[s]\n" + first + "b = tail\r\n" + std::string(70000, 'y') + "\nc = 3\n";
  WriteFile(kPolicyPath, file);
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_EQ(AnsiString(IniDocument::kLineBytes - 4, 'x'), doc.GetString("s", "a", ""));
  EXPECT_EQ("tail", doc.GetString("s", "b", ""));
  EXPECT_EQ(std::vector<AnsiString>({"a", "b", "c"}), doc.GetKeyNames("s"));
  IniDocument fromMemory;
  ASSERT_EQ(0, fromMemory.LoadBytes(file));
  EXPECT_EQ(Dump(doc), Dump(fromMemory));
}

TEST_F(IniDocumentTest, LoadsAndClears) {
  WriteFile(kPolicyPath, "[s]\nk = v\n");
  SetModificationTime(kPolicyPath, (int64_t{1} << 32) + 1700000000);
  EXPECT_FALSE(doc.IsLoaded());
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_TRUE(doc.IsLoaded());
  EXPECT_EQ(kPolicyPath, doc.Path());
  EXPECT_EQ(1700000000u, doc.ModificationTime());  // the low 32 bits

  EXPECT_EQ(1, doc.Clear());
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_EQ("", doc.Path());
  EXPECT_EQ(0u, doc.ModificationTime());
  EXPECT_EQ(nullptr, doc.FindSection("s"));
  EXPECT_EQ(1, doc.Clear());
}

TEST_F(IniDocumentTest, FailuresLeaveTheDocumentNotLoaded) {
  EXPECT_EQ(-1, doc.LoadFile("C:\\policy\\absent.ini"));
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_EQ("C:\\policy\\absent.ini", doc.Path());
  EXPECT_EQ(-1, doc.LoadFile(""));
  EXPECT_FALSE(doc.IsLoaded());

  WriteFile(kPolicyPath, "[s]\nk = v\n");
  sim::FailNext(sim::Op::kReadFile, platform::kErrorAccessDenied);
  EXPECT_EQ(-1, doc.LoadFile(kPolicyPath));
  EXPECT_FALSE(doc.IsLoaded());
  doc.Clear();

  // Parsed, but without the file's time it does not count as loaded.
  sim::FailNext(sim::Op::kGetFileAttributesEx, platform::kErrorAccessDenied);
  EXPECT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_EQ("v", doc.GetString("s", "k", ""));
}

TEST_F(IniDocumentTest, KeepsAtMost254CharactersOfAPathAndStillLoadsItsFile) {
  std::string path = root;
  while (path.size() < 300) path += "/" + std::string(50, 'd');
  path += "/long.ini";
  WriteFile(path, "[s]\nk = v\n");
  ASSERT_EQ(0, doc.LoadFile(path.c_str()));
  EXPECT_EQ(AnsiStringView(path.data(), IniDocument::kPathChars), doc.Path());
  EXPECT_TRUE(doc.IsLoaded());
  EXPECT_EQ("v", doc.GetString("s", "k", ""));
}

// The sim's ANSI code page is UTF-8 and holds every name: a conversion to it that fails stands
// in for a Windows whose code page lacks the folder's characters (Thai under code page 1252).
TEST_F(IniDocumentTest, OpensByTheWidePathANameTheAnsiCodePageLacks) {
  const std::u16string first = u"C:\\นโยบาย\\nacpolicy.ini";
  const std::u16string second = u"C:\\กฎ\\nacpolicy.ini";
  const auto write = [](const std::u16string& path, const std::string& value) {
    const std::filesystem::path host = sim::HostPath(path);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc) << "[s]\nk = " << value << "\n";
    const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, host.c_str(), times, 0));
  };
  write(first, "first");
  write(second, "second");
  sim::FailAlways(sim::Op::kWideCharToMultiByte, platform::kErrorNoUnicodeTranslation);

  ASSERT_EQ(0, doc.LoadIfChanged(first));
  EXPECT_TRUE(doc.IsLoaded());
  EXPECT_EQ("first", doc.GetString("s", "k", ""));
  EXPECT_EQ("", doc.Path());  // no ANSI form to show
  // Two names with the same ANSI form, and the same time, are still two files.
  EXPECT_EQ(0, doc.LoadIfChanged(second));
  EXPECT_EQ("second", doc.GetString("s", "k", ""));
  // The same file in other letter case, its time unchanged: the document stays as it is.
  write(second, "rewritten");
  EXPECT_EQ(0, doc.LoadIfChanged(u"c:\\กฎ\\NACPOLICY.INI"));
  EXPECT_EQ("second", doc.GetString("s", "k", ""));
}

TEST_F(IniDocumentTest, LoadIfChangedRereadsOnlyAChangedFile) {
  WriteFile(kPolicyPath, "[s]\nk = old\n");
  SetModificationTime(kPolicyPath, 1600000000);
  ASSERT_EQ(0, doc.LoadIfChanged(kPolicyPath));
  ASSERT_TRUE(doc.IsLoaded());

  // Same time, same path in other letter case: the document stays as it is.
  WriteFile(kPolicyPath, "[s]\nk = new\n");
  SetModificationTime(kPolicyPath, 1600000000);
  EXPECT_EQ(0, doc.LoadIfChanged("c:\\POLICY\\NacPolicy.INI"));
  EXPECT_EQ("old", doc.GetString("s", "k", ""));
  EXPECT_EQ(kPolicyPath, doc.Path());

  SetModificationTime(kPolicyPath, 1600000001);
  EXPECT_EQ(0, doc.LoadIfChanged(kPolicyPath));
  EXPECT_EQ("new", doc.GetString("s", "k", ""));
  EXPECT_EQ(1600000001u, doc.ModificationTime());

  // Another file replaces the document; a missing one leaves it empty and not loaded.
  WriteFile("C:\\policy\\other.ini", "[t]\nk = other\n");
  EXPECT_EQ(0, doc.LoadIfChanged("C:\\policy\\other.ini"));
  EXPECT_EQ(nullptr, doc.FindSection("s"));
  EXPECT_EQ("other", doc.GetString("t", "k", ""));
  EXPECT_EQ(-1, doc.LoadIfChanged("C:\\policy\\absent.ini"));
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_EQ(nullptr, doc.FindSection("t"));
}

// A key table starts at the size of the section before it (lists' sections hold alike, so it
// need not grow), within bounds.
TEST_F(IniDocumentTest, AKeyTableStartsAtTheKeyCountOfTheSectionBeforeIt) {
  struct Case {
    uint32_t keysBefore;
    uint32_t buckets;
  };
  constexpr Case kCases[] = {{0, 11}, {1, 11}, {12, 19}, {20, 53}, {200, 53}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keysBefore);
    std::string file = "[before]\n";
    for (uint32_t i = 0; i < c.keysBefore; ++i) file += "k" + std::to_string(i) + " = x\n";
    file += "[next]\nk = v\n";
    WriteFile(kPolicyPath, file);
    ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
    EXPECT_EQ(c.buckets, doc.FindSection("next")->Keys().BucketCount());
    doc.Clear();
  }
  WriteFile(kPolicyPath, "[first]\nk = v\n");
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_EQ(IniTable::kPrimes[1], doc.FindSection("first")->Keys().BucketCount());
}

// A crafted file once made every key table after a large section as large as that one.
TEST_F(IniDocumentTest, EachKeyTableIsSizedByItsOwnKeys) {
  constexpr uint32_t kBigKeys = 20000;
  constexpr uint32_t kSmallSections = 200;
  std::string file = "[big]\n";
  for (uint32_t i = 0; i < kBigKeys; ++i) file += "k" + std::to_string(i) + " = x\n";
  for (uint32_t s = 0; s < kSmallSections; ++s) file += "[s" + std::to_string(s) + "]\nk = v\n";
  WriteFile(kPolicyPath, file);
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  uint64_t buckets = 0;
  uint64_t keys = 0;
  for (const IniTable::Node* n = doc.Sections().First(); n; n = n->nextInOrder) {
    const IniTable& table = static_cast<const IniSection*>(n)->Keys();
    buckets += table.BucketCount();
    keys += table.Count();
  }
  EXPECT_EQ(kBigKeys + kSmallSections, keys);
  // A table grows to the next prime, about twice its size, once its keys outnumber its buckets.
  EXPECT_LE(buckets, 2 * keys + IniTable::kPrimes[1] * (1 + kSmallSections));
  EXPECT_EQ(IniTable::kPrimes[1], doc.FindSection("s199")->Keys().BucketCount());
  EXPECT_EQ("x", doc.GetString("big", "k19999", ""));
  EXPECT_EQ("v", doc.GetString("s199", "k", ""));
}

// Names of one ELF hash: "aq" and "ba" add the same to it wherever they stand in pairs, so
// a file can be made of nothing but colliding names.
std::vector<std::string> NamesOfOneElfHash(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string name = "k";
    for (size_t bits = i | (size_t{1} << 15); bits > 1; bits >>= 1) name += bits & 1 ? "ba" : "aq";
    names.push_back(name);
  }
  return names;
}

TEST_F(IniDocumentTest, NamesOfOneHashKeepLookupsShort) {
  constexpr size_t kNames = 20000;
  const std::vector<std::string> names = NamesOfOneElfHash(kNames);
  ASSERT_EQ(ElfHash(names.front()), ElfHash(names.back()));
  // A chain this long is already far beyond what names of a fair spread make.
  constexpr uint32_t kShortChain = 16;
  struct Case {
    const char* what;
    bool asSections;
  };
  for (const Case& c : {Case{"keys", false}, Case{"sections", true}}) {
    SCOPED_TRACE(c.what);
    std::string file = "[s]\n";
    for (size_t i = 0; i < kNames; ++i) {
      file += c.asSections ? "[" + names[i] + "]\nk = " + std::to_string(i) + "\n"
                           : names[i] + " = " + std::to_string(i) + "\n";
    }
    // Once the names are hashed otherwise, a repeated one is still the same name.
    file += c.asSections ? "[" + names[0] + "]\nk = again\n" : names[0] + " = again\n";
    WriteFile(kPolicyPath, file);
    ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
    const IniTable& table = c.asSections ? doc.Sections() : doc.FindSection("s")->Keys();
    EXPECT_LE(table.LongestChain(), kShortChain);
    for (size_t i = 0; i < kNames; ++i) {
      const AnsiString name(names[i].c_str());
      ASSERT_EQ(std::to_string(i).c_str(),
                c.asSections ? doc.GetString(name, "k", "") : doc.GetString("s", name, ""));
    }
    if (!c.asSections) {
      const std::vector<AnsiString> keys = doc.GetKeyNames("s");
      ASSERT_EQ(kNames, keys.size());
      for (size_t i = 0; i < kNames; ++i) ASSERT_EQ(names[i].c_str(), keys[i]);
    }
    doc.Clear();
  }
}

// Lines that make no record cost the document nothing, however many of them there are.
TEST_F(IniDocumentTest, HoldsOnlyWhatItsRecordsNeed) {
  constexpr size_t kFillerBytes = 8 * 1024 * 1024;
  constexpr size_t kHeldAtMost = 1024 * 1024;
  struct Case {
    const char* filler;
  };
  constexpr Case kCases[] = {{"# a comment line of the kind a large policy is full of\n"},
                             {"; another comment\r\n"},
                             {"\n"},
                             {"  \t  \r\n"},
                             {"a line without an equals sign\n"},
                             {"=a line that starts with one\n"},
                             {"k = the same key again\n"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.filler);
    std::string file = "[s]\nk = v\n";
    while (file.size() < kFillerBytes) file += c.filler;
    file += "[t]\nlast = x\n";
    WriteFile(kPolicyPath, file);
    ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
    EXPECT_LE(doc.HeldBytes(), kHeldAtMost);
    EXPECT_EQ("v", doc.GetString("s", "k", ""));
    EXPECT_EQ("x", doc.GetString("t", "last", ""));
    doc.Clear();
  }
}

// A large document holds its records and less than one block more: the arena's blocks stop
// growing at 1 MiB, so the last one cannot be most of the whole.
TEST_F(IniDocumentTest, HoldsLittleMoreThanTheRecordsOfALargeDocument) {
  const std::string value(200, 'v');
  std::string file = "[s]\n";
  for (int i = 0; file.size() < 7 * 1024 * 1024; ++i)
    file += "k" + std::to_string(i) + " = " + value + "\n";
  WriteFile(kPolicyPath, file);
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  // The text, a node, padding and bucket a line, and a block; blocks doubling past 1 MiB would
  // hold 15.75 MiB here.
  EXPECT_LE(doc.HeldBytes(), file.size() + file.size() / 2 + 1024 * 1024);
  EXPECT_EQ(AnsiString(value.begin(), value.end()), doc.GetString("s", "k0", ""));
}

TEST_F(IniDocumentTest, ASectionThatCannotBeStoredEndsTheLoad) {
  WriteFile(kPolicyPath, "k = before any section\n[s]\nk = v\n");
  struct Case {
    sim::Op op;
    const char* name;
  };
  for (const Case& c :
       {Case{sim::Op::kHeapCreate, "no heap"}, Case{sim::Op::kHeapAlloc, "no block"}}) {
    SCOPED_TRACE(c.name);
    sim::FailNext(c.op, platform::kErrorNotEnoughMemory);
    EXPECT_EQ(-2, doc.LoadFile(kPolicyPath));
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_EQ(nullptr, doc.FindSection("s"));
    doc.Clear();
    ASSERT_EQ(0, doc.LoadFile(kPolicyPath));  // the next load has its memory again
    EXPECT_EQ("v", doc.GetString("s", "k", ""));
    doc.Clear();
  }
}

// Records as the document makes them: the node, then the key's bytes.
struct KeyRecord : IniTable::Node {
  char keyBytes[16];
  int value;
};

void SetKey(KeyRecord& record, const std::string& key) {
  std::memcpy(record.keyBytes, key.data(), key.size());
  record.hash = ElfHash(key);
  record.writtenOffset = static_cast<uint8_t>(reinterpret_cast<char*>(record.keyBytes) -
                                              reinterpret_cast<char*>(&record));
  record.keyLength = static_cast<uint8_t>(key.size());
  record.keyCopied = false;
}

TEST(IniTableTest, GrowsPastSeveralPrimesKeepingEveryKeyAndTheOrder) {
  IniArena arena;
  IniTable table;
  ASSERT_TRUE(table.Create(arena, 1));
  EXPECT_EQ(5u, table.BucketCount());
  constexpr int kKeys = 20000;
  const auto key = [](int i) { return "key" + std::to_string(i * 7919 % kKeys); };
  std::vector<KeyRecord> records(kKeys + 1);
  for (int i = 0; i < kKeys; ++i) {
    SetKey(records[i], key(i));
    records[i].value = i;
    ASSERT_TRUE(table.Insert(&records[i]));
  }
  EXPECT_EQ(32531u, table.BucketCount());
  EXPECT_EQ(static_cast<uint32_t>(kKeys), table.Count());
  int i = 0;
  for (const IniTable::Node* n = table.First(); n; n = n->nextInOrder, ++i) {
    ASSERT_EQ(key(i), n->KeyView());
    ASSERT_EQ(i, static_cast<const KeyRecord*>(table.Find(n->KeyView()))->value);
  }
  EXPECT_EQ(kKeys, i);
  SetKey(records[kKeys], "key0");
  EXPECT_FALSE(table.Insert(&records[kKeys]));
  EXPECT_EQ(static_cast<uint32_t>(kKeys), table.Count());
  EXPECT_EQ(nullptr, table.Find("key20000"));
  table.Clear();
  EXPECT_EQ(nullptr, table.Find("key0"));
  EXPECT_EQ(0u, table.BucketCount());
}

TEST(IniTableTest, ElfHashTakesBytesAsSigned) {
  struct Case {
    const char* key;
    uint32_t hash;
  };
  constexpr Case kCases[] = {
      {"", 0u},
      {"cvl_qen_opr", 0x7EA9412u},
      {"abcdefghijklmnop", 0xBB9A310u},
      {"\xFF", 0xFFFFF0Fu},
      {"\xD6\xD0\xCE\xC4", 0xFF2B354u},
      {"crc", 0x6A83u},
      {"zzzzzz", 0x822221Au},   // six bytes: the top four bits still clear
      {"zzzzzzz", 0x222229Au},  // the seventh sets them
      {"keyword0", 0xD0E6F60u},
      {"~~~~~~\xFF", 0x666655Fu},
      {"ab\x80"
       "cd",
       0x66A694u},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.hash, ElfHash(c.key));
  }
}

}  // namespace
