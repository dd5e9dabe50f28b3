// The blocks that QEN.dll hands to its host, taken apart into readable fields: the status
// record of message 1325 and the request texts of messages 1327 to 1329.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qenhost {

struct PayloadField {
  std::string name;
  std::string value;  // UTF-8
};

// The fields of a collected block, by its message and command. Texts are UTF-16 with their
// terminating NUL; the dialog's fields come back unescaped. Empty for a block of no known shape.
std::vector<PayloadField> DecodePayload(uint32_t message, uint32_t command,
                                        const unsigned char* data, uint32_t length);

// Prints the block (the record as hex rows, a text as it came), then its fields.
void PrintPayload(std::FILE* out, uint32_t message, uint32_t command, uint32_t media,
                  const unsigned char* data, uint32_t length);

}  // namespace qenhost
