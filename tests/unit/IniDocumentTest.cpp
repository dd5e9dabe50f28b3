/*
 * Pins down how IniDocument parses, looks up, loads and reloads a file, and how the IniTable below
 * it hashes, grows and keeps order. The document tests write exact bytes to the host file behind a
 * simulated Windows path, load that path and compare what the lookups return. Parse and Dump turn
 * a whole file into one line of text for the table-driven cases. The other tests use the fixture's
 * document directly, and the order of their steps matters, since it carries its state from one
 * load to the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/IniDocument.h"
#include "common/IniTable.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/unit/SimFixture.h"

using namespace corvalelib;
using namespace std::string_literals;

namespace {

constexpr char kPolicyPath[] = "C:\\policy\\nacpolicy.ini";

class IniDocumentTest : public SimTest {
 protected:
  static std::string HostOf(const std::string& windowsPath) {
    // Widens byte by byte, which is right for ASCII paths only.
    return sim::HostPath(std::u16string(windowsPath.begin(), windowsPath.end()));
  }
  static void WriteFile(const std::string& windowsPath, const std::string& bytes) {
    const std::filesystem::path host = HostOf(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on the host
    // before a load follows.
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void SetModificationTime(const std::string& windowsPath, int64_t unixSeconds) {
    const struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, HostOf(windowsPath).c_str(), times, 0));
  }

  // Every section in file order as "[name]key=value|key=value", through the lookups.
  static std::string Dump(const IniDocument& doc) {
    std::string out;
    // Follows the insertion order, so a dump checks the order of sections as well as their
    // content.
    for (const IniTable::Node* n = doc.Sections().First(); n; n = n->nextInOrder) {
      const std::string name = static_cast<const IniSection*>(n->payload)->Name();
      out += "[" + name + "]";
      const std::vector<std::string> keys = doc.GetKeyNames(name);
      for (size_t i = 0; i < keys.size(); ++i) {
        // A key that is listed but not found by the lookup would show up as "(default)".
        out += (i ? "|" : "") + keys[i] + "=" + doc.GetString(name, keys[i], "(default)");
      }
    }
    return out;
  }

  std::string Parse(const std::string& bytes) {
    WriteFile(kPolicyPath, bytes);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return.
    EXPECT_EQ(0, doc.LoadFile(kPolicyPath));
    EXPECT_TRUE(doc.IsLoaded());
    const std::string dump = Dump(doc);
    // Empties the shared document so that one case's sections cannot reach the next.
    doc.Clear();
    return dump;
  }

  IniDocument doc;
};

TEST_F(IniDocumentTest, SplitsKeyLinesAtTheFirstEqualsSign) {
  struct Case {
    std::string lines;
    const char* dump;
  };
  // One blank on each side of the first equals sign is dropped, and further blanks belong to the
  // key or the value. A CR ends the text, a line without a key or an equals sign is skipped, and a
  // comment sign counts only at the start of a line. Of two keys equal but for case the first
  // wins, so "A = 3" changes nothing. Octal 032 is Ctrl-Z, which ends the whole file; the s suffix
  // keeps the bytes after a NUL in the literal.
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
  // The closing bracket is dropped only where the line break follows it directly. So "[a] # note"
  // keeps the bracket, the note and the line break in its name, and "[b]" at the end of the file
  // is named "b]". Keys before the first header are lost. A repeated header, whatever its case,
  // goes on with the first section: k stays 1 and m is added.
  const Case cases[] = {
      {"k = 0\n[a]\nk = 1\n", "[a]k=1"},
      {"[a]\r\nk = 1\r\n", "[a]k=1"},
      {"  [a]\nk = 1\n", "[a]k=1"},
      {"[a]b]\nk = 1\n", "[a]b]k=1"},
      {"[a] # note\nk = 1\n", "[a] # note\n]k=1"},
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

TEST_F(IniDocumentTest, LooksNamesUpIgnoringAsciiCase) {
  WriteFile(kPolicyPath, "[Main Policy]\nCvl_QEN_Opr = 3\n[\xC4Z]\nKey\xC4 = x\n");
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  for (const char* section : {"Main Policy", "main policy", "MAIN POLICY"}) {
    SCOPED_TRACE(section);
    ASSERT_NE(nullptr, doc.FindSection(section));
    EXPECT_STREQ("Main Policy", doc.FindSection(section)->Name());
    EXPECT_EQ("3", doc.GetString(section, "CVL_QEN_OPR", ""));
    EXPECT_EQ(3u, doc.GetInt(section, "cvl_qen_opr"));
    // The entry keeps the line as written, with its letter case and blanks, although the lookup
    // ignores case.
    EXPECT_STREQ("Cvl_QEN_Opr = 3", doc.FindEntry(section, "cvl_qen_OPR")->Text());
  }
  // Bytes outside A-Z are compared as they are.
  EXPECT_EQ("x", doc.GetString("\xC4z", "KEY\xC4", ""));
  // 0xE4 is 0xC4 plus 0x20, the distance between the ASCII cases, so a fold that reached past Z
  // would wrongly match here.
  EXPECT_EQ(nullptr, doc.FindSection("\xE4z"));
  EXPECT_EQ(nullptr, doc.FindSection("MainPolicy"));
}

TEST_F(IniDocumentTest, NamesCountUpToTheir96thCharacter) {
  const std::string k96(96, 'k');
  const std::string s96(96, 'S');
  // The two long keys agree in their first 96 characters, so the second is a duplicate and is
  // dropped. The two headers agree likewise, so the short key, 95 characters long, lands in the
  // first section.
  WriteFile(kPolicyPath, "[" + s96 + "one]\n" + k96 + "1 = first\n" + k96 + "2 = second\n[" + s96 +
                             "two]\n" + k96.substr(1) + " = short\n");
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_EQ("first", doc.GetString(s96, k96, ""));
  EXPECT_EQ("first", doc.GetString(s96 + "x", k96 + "anything", ""));
  EXPECT_EQ("short", doc.GetString(s96, k96.substr(1), ""));
  EXPECT_EQ(std::vector<std::string>({k96, k96.substr(1)}), doc.GetKeyNames(s96));
  // Only the comparison stops at 96 characters: the section still gives its full name, while the
  // key names above come back cut.
  EXPECT_STREQ((s96 + "one").c_str(), doc.FindSection(s96)->Name());
  EXPECT_EQ(nullptr, doc.FindSection(s96.substr(1)));
}

TEST_F(IniDocumentTest, GetIntReadsTheValueAsTheWindowsRuntimeDoes) {
  struct Case {
    std::string value;
    uint32_t number;
  };
  // Digits are read up to the first other character, the value saturates at 4294967295, and a
  // minus then negates it modulo 2^32. So -5 gives 4294967291, and -4294967296 first becomes
  // 4294967295 and then 1. With 30 zeros the 5 is the 31st character and counts; with 31 it is the
  // 32nd and is not read.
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
  std::string file = "[n]\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The case's index makes the key, v0, v1 and so on, so one load serves all the cases.
    file += "v" + std::to_string(i) + " = " + cases[i].value + "\n";
  }
  WriteFile(kPolicyPath, file);
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].value);
    EXPECT_EQ(cases[i].number, doc.GetInt("n", "v" + std::to_string(i)));
  }
  EXPECT_EQ(0u, doc.GetInt("n", "absent"));
  EXPECT_EQ(0u, doc.GetInt("absent", "v0"));
}

TEST_F(IniDocumentTest, AbsentNamesGiveTheDefault) {
  WriteFile(kPolicyPath, "[s]\nempty =\nZeta = 1\nalpha = 2\nMid = 3\n[nokeys]\n");
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  // A key with an empty value is present, so the default is not used.
  EXPECT_EQ("", doc.GetString("s", "empty", "default"));
  EXPECT_EQ("default", doc.GetString("s", "absent", "default"));
  EXPECT_EQ("default", doc.GetString("absent", "zeta", "default"));
  // A null default gives an empty string.
  EXPECT_EQ("", doc.GetString("absent", "zeta", nullptr));
  EXPECT_EQ(nullptr, doc.FindEntry("nokeys", "zeta"));
  // Names come back in lower case and in file order, not sorted.
  EXPECT_EQ(std::vector<std::string>({"empty", "zeta", "alpha", "mid"}), doc.GetKeyNames("S"));
  EXPECT_TRUE(doc.GetKeyNames("nokeys").empty());
  EXPECT_TRUE(doc.GetKeyNames("absent").empty());
}

TEST_F(IniDocumentTest, ReadsALongLineAsSeveralLines) {
  // Four bytes of "a = " and the x's fill exactly kLineBytes, so the next piece starts at "b =
  // tail" though no line break stands between them. The y's hold no equals sign and leave no key,
  // however they are split.
  const std::string first = "a = " + std::string(IniDocument::kLineBytes - 4, 'x');
  WriteFile(kPolicyPath, "[s]\n" + first + "b = tail\r\n" + std::string(70000, 'y') + "\nc = 3\n");
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_EQ(std::string(IniDocument::kLineBytes - 4, 'x'), doc.GetString("s", "a", ""));
  EXPECT_EQ("tail", doc.GetString("s", "b", ""));
  EXPECT_EQ(std::vector<std::string>({"a", "b", "c"}), doc.GetKeyNames("s"));
}

TEST_F(IniDocumentTest, LoadsAndClears) {
  WriteFile(kPolicyPath, "[s]\nk = v\n");
  // The sum does not fit in 32 bits; the stored time keeps only the 1700000000.
  SetModificationTime(kPolicyPath, (int64_t{1} << 32) + 1700000000);
  EXPECT_FALSE(doc.IsLoaded());
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_TRUE(doc.IsLoaded());
  EXPECT_STREQ(kPolicyPath, doc.Path());
  EXPECT_EQ(1700000000u, doc.ModificationTime());  // the low 32 bits

  EXPECT_EQ(1, doc.Clear());
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_STREQ("", doc.Path());
  EXPECT_EQ(0u, doc.ModificationTime());
  EXPECT_EQ(nullptr, doc.FindSection("s"));
  // Clearing an empty document succeeds as well.
  EXPECT_EQ(1, doc.Clear());
}

TEST_F(IniDocumentTest, FailuresLeaveTheDocumentNotLoaded) {
  EXPECT_EQ(-1, doc.LoadFile("C:\\policy\\absent.ini"));
  EXPECT_FALSE(doc.IsLoaded());
  // The path is recorded even though the load failed.
  EXPECT_STREQ("C:\\policy\\absent.ini", doc.Path());
  EXPECT_EQ(-1, doc.LoadFile(nullptr));
  EXPECT_FALSE(doc.IsLoaded());

  WriteFile(kPolicyPath, "[s]\nk = v\n");
  sim::FailNext(sim::Op::kReadFile, platform::kErrorAccessDenied);
  EXPECT_EQ(-1, doc.LoadFile(kPolicyPath));
  EXPECT_FALSE(doc.IsLoaded());
  doc.Clear();

  // Parsed, but without the file's time it does not count as loaded.
  sim::FailNext(sim::Op::kGetFileAttributesEx, platform::kErrorAccessDenied);
  // Success here speaks only of the parsing, so a caller that needs the time must ask IsLoaded
  // too.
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
  // The stored path is a cut copy that no longer names the file, so the load has to open the path
  // it was given.
  EXPECT_EQ(path.substr(0, IniDocument::kPathChars), doc.Path());
  EXPECT_TRUE(doc.IsLoaded());
  EXPECT_EQ("v", doc.GetString("s", "k", ""));
}

TEST_F(IniDocumentTest, LoadIfChangedRereadsOnlyAChangedFile) {
  WriteFile(kPolicyPath, "[s]\nk = old\n");
  SetModificationTime(kPolicyPath, 1600000000);
  ASSERT_EQ(0, doc.LoadIfChanged(kPolicyPath));
  ASSERT_TRUE(doc.IsLoaded());

  // Same time, same path in other letter case: the document stays as it is.
  WriteFile(kPolicyPath, "[s]\nk = new\n");
  // Writing the file moved its time, so it is set back; the value "old" below then proves that
  // nothing was read again.
  SetModificationTime(kPolicyPath, 1600000000);
  EXPECT_EQ(0, doc.LoadIfChanged("c:\\POLICY\\NacPolicy.INI"));
  EXPECT_EQ("old", doc.GetString("s", "k", ""));
  EXPECT_STREQ(kPolicyPath, doc.Path());

  SetModificationTime(kPolicyPath, 1600000001);
  EXPECT_EQ(0, doc.LoadIfChanged(kPolicyPath));
  EXPECT_EQ("new", doc.GetString("s", "k", ""));
  EXPECT_EQ(1600000001u, doc.ModificationTime());

  // Another file replaces the document; a missing one leaves it empty and not loaded.
  WriteFile("C:\\policy\\other.ini", "[t]\nk = other\n");
  // A different path is enough for a new load, whatever the file's time.
  EXPECT_EQ(0, doc.LoadIfChanged("C:\\policy\\other.ini"));
  EXPECT_EQ(nullptr, doc.FindSection("s"));
  EXPECT_EQ("other", doc.GetString("t", "k", ""));
  EXPECT_EQ(-1, doc.LoadIfChanged("C:\\policy\\absent.ini"));
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_EQ(nullptr, doc.FindSection("t"));
}

TEST_F(IniDocumentTest, SectionsWithManyKeysPresizeTheKeyTablesThatFollow) {
  std::string file = "[big]\n";
  for (int i = 0; i < 12; ++i) file += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  file += "[next]\nk = v\n";
  WriteFile(kPolicyPath, file);
  ASSERT_EQ(0, doc.LoadFile(kPolicyPath));
  EXPECT_EQ(12u, doc.KeyTableHint());
  // The 12 keys of the section before set the hint, so this table starts with 19 buckets although
  // it holds one key.
  EXPECT_EQ(19u, doc.FindSection("next")->Keys().BucketCount());  // 11 by default
  EXPECT_EQ(53u, doc.Sections().BucketCount());
  doc.Clear();
  // The hint outlives Clear, so a document used again presizes its first key tables from the last
  // file.
  EXPECT_EQ(12u, doc.KeyTableHint());
}

TEST(IniTableTest, GrowsPastSeveralPrimesKeepingEveryKeyAndTheOrder) {
  // The table frees its payloads through this callback, so what it accepts must come from new int.
  IniTable table([](void* payload) { delete static_cast<int*>(payload); });
  ASSERT_TRUE(table.Create(1));
  EXPECT_EQ(5u, table.BucketCount());
  constexpr int kKeys = 20000;
  // 7919 shares no factor with 20000, so each number from 0 to 19999 comes up once, in scattered
  // order: 0, 7919, 15838, 3757. The payload is the insertion index, which lets the walk below
  // check order and lookup together.
  for (int i = 0; i < kKeys; ++i) {
    ASSERT_EQ(IniTable::InsertResult::kInserted,
              table.Insert("key" + std::to_string(i * 7919 % kKeys), new int(i)));
  }
  EXPECT_EQ(32531u, table.BucketCount());
  EXPECT_EQ(static_cast<uint32_t>(kKeys), table.Count());
  int i = 0;
  for (const IniTable::Node* n = table.First(); n; n = n->nextInOrder, ++i) {
    ASSERT_EQ("key" + std::to_string(i * 7919 % kKeys), n->KeyView());
    ASSERT_EQ(i, *static_cast<int*>(table.Find(n->KeyView())));
  }
  EXPECT_EQ(kKeys, i);
  // A refused payload stays the caller's. This one is on the stack, and the table's delete must
  // never reach it.
  int duplicate = 0;
  EXPECT_EQ(IniTable::InsertResult::kDuplicate, table.Insert("key0", &duplicate));
  EXPECT_EQ(nullptr, table.Find("key20000"));
}

TEST(IniTableTest, ElfHashTakesBytesAsSigned) {
  EXPECT_EQ(0u, ElfHash(""));
  EXPECT_EQ(0x7EA9412u, ElfHash("cvl_qen_opr"));
  EXPECT_EQ(0xBB9A310u, ElfHash("abcdefghijklmnop"));
  // As a signed byte 0xFF is -1, so the sum becomes 0xFFFFFFFF; folding the top four bits back in
  // and clearing them leaves 0xFFFFF0F. Taken as unsigned, the byte would give 0xFF.
  EXPECT_EQ(0xFFFFF0Fu, ElfHash("\xFF"));
  EXPECT_EQ(0xFF2B354u, ElfHash("\xD6\xD0\xCE\xC4"));
}

}  // namespace
