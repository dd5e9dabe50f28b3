/*
 * Takes the blocks the module hands over apart into name and value fields and prints them. The
 * message and command pick the shape: a report is a fixed-size binary record, a prohibit request
 * is one text with its reason in brackets, and everything else is read as name=value pairs. Texts
 * are split while still UTF-16 and become UTF-8 only as fields are made. PrintPayload shows the
 * raw block first and then decodes the same bytes, so a block of no known shape still shows, just
 * without fields.
 */
#include "tools/qenhost/PayloadDecoder.h"

#include <cstring>
#include <string_view>

#include "QEN.h"
#include "common/text/TextConvert.h"
#include "platform/CodePage.h"

namespace qenhost {

namespace {

std::string Utf8(std::u16string_view text) {
  return corvalelib::WideToCodePage(platform::kCodePageUtf8, text);
}

// The UTF-16 text of a block, up to its first NUL.
std::u16string TextOf(const unsigned char* data, uint32_t length) {
  // The length counts bytes, so it is halved, and an odd last byte is dropped: 7 bytes give 3
  // units. The copy also spares the block from having to be aligned for char16_t.
  std::u16string text(length / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  const size_t nul = text.find(u'\0');
  // Without a NUL the whole block is the text.
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// UrlEscapeW writes a unit below 0x100 as %XX and keeps every other unit; a '%' that starts no
// such code stays as it is.
std::u16string Unescape(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%4" at its end is kept as it stands. "%41" gives
    // 4 * 16 + 1 = 65, the letter A.
    if (text[i] == u'%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char16_t>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// name=value pairs joined by '&'; a value is what follows the first '='.
std::vector<PayloadField> Pairs(std::u16string_view text, bool unescape) {
  std::vector<PayloadField> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'&', start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view pair = text.substr(start, end - start);
    const size_t eq = pair.find(u'=');
    // A piece without '=' yields no field: "a=1&&b" gives only a.
    if (eq != std::u16string_view::npos) {
      const std::u16string_view value = pair.substr(eq + 1);
      // Unescaping comes after the split, so an escaped separator stays in its value:
      // "a=x%26y&b=1" gives a as "x&y" and b as "1".
      fields.push_back({Utf8(pair.substr(0, eq)), Utf8(unescape ? Unescape(value) : value)});
    }
    start = end + 1;
  }
  return fields;
}

const char* StatusName(uint8_t status) {
  switch (status) {
    case 1:
      return "no legal antivirus product installed";
    case 2:
      return "installed, signatures out of date";
    case 3:
      return "installed and up to date";
    default:
      return "unknown";
  }
}

// The 105-byte status record: "602 ", version 1, the status, the product names (UTF-8, one a
// line, NUL-terminated).
std::vector<PayloadField> StatusRecord(const unsigned char* data, uint32_t length) {
  // The fixed offsets below rely on this exact length: tag at 0 to 3, version at 4 to 7, status at
  // 8, names from 9 on.
  if (length != QEN_STATUS_RECORD_BYTES) return {};
  uint32_t version = 0;
  std::memcpy(&version, data + 4, sizeof(version));
  const char* names = reinterpret_cast<const char*>(data + 9);
  // The names may fill their 96 bytes without a NUL, so the search for one is bounded.
  std::string products(names, strnlen(names, QEN_STATUS_RECORD_BYTES - 9));
  // The last line break goes first, or the list would end in a comma: "A\nB\n" becomes "A, B".
  if (!products.empty() && products.back() == '\n') products.pop_back();
  for (size_t at; (at = products.find('\n')) != std::string::npos;) products.replace(at, 1, ", ");
  return {{"tag", std::string(reinterpret_cast<const char*>(data), 4)},
          {"version", std::to_string(version)},
          {"status", std::to_string(data[8]) + " (" + StatusName(data[8]) + ")"},
          {"products", products}};
}

}  // namespace

std::vector<PayloadField> DecodePayload(uint32_t message, uint32_t command,
                                        const unsigned char* data, uint32_t length) {
  if (message == QEN_MESSAGE_REPORT) return StatusRecord(data, length);
  const std::u16string text = TextOf(data, length);
  if (message == QEN_MESSAGE_ENFORCEMENT && command == QEN_COMMAND_PROHIBIT) {
    // "source[reason]"
    const size_t open = text.find(u'[');
    // The first '[' splits, so the reason may hold brackets itself. For "av[off]", 7 units with
    // '[' at 2, the reason starts at 3 and is 7 - 2 - 2 = 3 units long.
    if (open == std::u16string::npos || text.empty() || text.back() != u']') return {};
    return {{"source", Utf8(std::u16string_view(text).substr(0, open))},
            {"reason", Utf8(std::u16string_view(text).substr(open + 1, text.size() - open - 2))}};
  }
  // Only the dialog's values are unescaped; in other texts a '%' code is left as it came.
  return Pairs(text, message == QEN_MESSAGE_CLIENT_DIALOG);
}

void PrintPayload(std::FILE* out, uint32_t message, uint32_t command, uint32_t media,
                  const unsigned char* data, uint32_t length) {
  // The media decides only how the raw block is shown; the fields below go by message and command.
  if (message == QEN_MESSAGE_REPORT && media == QEN_MEDIA_BYTES) {
    std::fprintf(out, "  record (%u bytes):\n", length);
    for (uint32_t row = 0; row < length; row += 16) {
      std::fprintf(out, "    %04x ", row);
      std::string ascii;
      // Runs all 16 columns even past the end, so the character column lines up: 105 bytes leave 9
      // in the last row and 7 blanks.
      for (uint32_t i = row; i < row + 16; ++i) {
        if (i < length) {
          std::fprintf(out, " %02x", data[i]);
          ascii += (data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '.';
        } else {
          std::fprintf(out, "   ");
        }
      }
      std::fprintf(out, "  %s\n", ascii.c_str());
    }
  } else {
    std::fprintf(out, "  text (%u bytes): \"%s\"\n", length, Utf8(TextOf(data, length)).c_str());
  }
  for (const PayloadField& field : DecodePayload(message, command, data, length))
    std::fprintf(out, "    %s = %s\n", field.name.c_str(), field.value.c_str());
}

}  // namespace qenhost
