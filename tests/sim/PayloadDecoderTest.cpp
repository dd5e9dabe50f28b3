// qenhost's reading of the payloads: each request's text and the status record as fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QEN.h"
#include "tools/qenhost/PayloadDecoder.h"

using qenhost::DecodePayload;
using qenhost::PayloadField;

namespace {

// "name=value" lines, so that a failure shows the fields.
std::vector<std::string> Lines(const std::vector<PayloadField>& fields) {
  std::vector<std::string> lines;
  for (const PayloadField& f : fields) lines.push_back(f.name + "=" + f.value);
  return lines;
}

// A text block as the module posts it: the characters and the NUL.
std::vector<std::string> DecodeText(uint32_t message, uint32_t command,
                                    const std::u16string& text) {
  // One unit more than the text, all zero: the copy below leaves the last unit alone, and that is
  // the NUL. "ab" gives 3 units, a block of 6 bytes.
  std::vector<unsigned char> block((text.size() + 1) * 2, 0);
  std::memcpy(block.data(), text.data(), text.size() * 2);
  // The size goes in bytes, not units, and counts the NUL.
  return Lines(DecodePayload(message, command, block.data(), static_cast<uint32_t>(block.size())));
}

// The message and command choose how a text is split. Most are pairs parted by '&', each split at
// its first '=', so desc=a=b keeps "a=b" as its value and a trailing '&' adds no field. Command 2
// of 1327 has no names in its text: the decoder supplies source and reason, cutting at the first
// '[' and dropping the closing ']', and gives no field when there are no brackets.
TEST(PayloadDecoderTest, RequestTexts) {
  struct Case {
    const char* name;
    uint32_t message;
    uint32_t command;
    std::u16string text;
    std::vector<std::string> fields;
  };
  // In the dialog's text the pairs are split before the escapes are undone, so %26 becomes an '&'
  // inside content and does not end it. An escape that is not two hex digits stays as it is, like
  // %zz and the lone % at the end.
  const Case cases[] = {
      {"isolate",
       1327,
       1,
       u"crc=4294967295&type=14&reason=防病毒软件检测",
       {"crc=4294967295", "type=14", "reason=防病毒软件检测"}},
      {"prohibit",
       1327,
       2,
       u"防病毒软件检测[未安装杀毒软件]",
       {"source=防病毒软件检测", "reason=未安装杀毒软件"}},
      {"prohibit, brackets in the reason", 1327, 2, u"a[b[c]]", {"source=a", "reason=b[c]"}},
      {"prohibit without brackets", 1327, 2, u"ab", {}},
      {"violation report",
       1327,
       5,
       u"name=n&desc=a=b&type=14&action=-1&",
       {"name=n", "desc=a=b", "type=14", "action=-1"}},
      {"dialog, fields unescaped",
       1328,
       0,
       u"title=&content=a%20b%26c%E9%zz%&url=http:%2F%2Fgw%2Ffix%3Fid=1&",
       {"title=", "content=a b&cé%zz%", "url=http://gw/fix?id=1"}},
      {"dialog, Chinese as it came",
       1328,
       0,
       u"title=安全检测提示&content=c&url=&",
       {"title=安全检测提示", "content=c", "url="}},
      {"remote program",
       1329,
       0,
       u"addr=c:\\fix.exe&privilege=service",
       {"addr=c:\\fix.exe", "privilege=service"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fields, DecodeText(c.message, c.command, c.text));
  }
}

TEST(PayloadDecoderTest, StatusRecord) {
  // Bytes 0 to 3 are the tag, 4 to 7 the version with its low byte first, 8 the status, and the
  // names start at 9. The bytes not listed are zero.
  unsigned char record[QEN_STATUS_RECORD_BYTES] = {'6', '0', '2', ' ', 1, 0, 0, 0, 3};
  const char names[] = "Alpha AV\n\xE6\x9D\x80\xE6\xAF\x92\n";  // the second in UTF-8
  // The size includes the NUL that ends the names. Each name ends in a newline, and the last one
  // adds no empty product.
  std::memcpy(record + 9, names, sizeof(names));
  EXPECT_EQ(
      (std::vector<std::string>{"tag=602 ", "version=1", "status=3 (installed and up to date)",
                                "products=Alpha AV, \xE6\x9D\x80\xE6\xAF\x92"}),
      Lines(DecodePayload(1325, 5, record, sizeof(record))));
  // Names that fill the field to its end are read no further.
  std::memset(record + 9, 'n', QEN_STATUS_RECORD_BYTES - 9);
  record[8] = 1;
  const auto fields = DecodePayload(1325, 5, record, sizeof(record));
  // Stops here on a wrong count, since the fields are indexed below.
  ASSERT_EQ(4u, fields.size());
  EXPECT_EQ("1 (no legal antivirus product installed)", fields[2].value);
  EXPECT_EQ(std::string(96, 'n'), fields[3].value);
  // A record one byte short of 9 + 96 gives no fields at all, not the ones that would still fit.
  EXPECT_TRUE(DecodePayload(1325, 5, record, 104).empty());
}

}  // namespace
