// The hash table behind the INI reader's sections and keys: chained buckets, and every node
// also linked in insertion order, so that a table can be walked in file order and grown by
// rehashing in place. Nodes are the records themselves (an entry or a section starts with its
// node) and, like the buckets, live in the document's arena: the table frees nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/IniArena.h"

namespace corvalelib {

// The ELF hash, each byte taken as a signed 8-bit value as the 32-bit DLL's char is.
uint32_t ElfHash(std::string_view key);

class IniTable {
 public:
  static constexpr uint32_t kPrimeCount = 29;
  static constexpr uint32_t kPrimes[kPrimeCount] = {
      5,         11,        19,        53,         107,       223,      463,      983,
      1979,      3907,      7963,      16229,      32531,     65407,    130987,   262237,
      524521,    1048793,   2097397,   4194103,    8388857,   16777447, 33554201, 67108961,
      134217487, 268435697, 536870683, 1073741621, 2147483399};

  // The head of a record that a table links: the record's own bytes hold the key, so that a
  // node costs no pointer to it.
  struct Node {
    Node* nextInBucket;
    Node* nextInOrder;
    uint32_t hash;       // ElfHash of the key
    uint16_t keyOffset;  // from the node to the key: the folded name, keyLength bytes
    uint8_t keyLength;
    // From the key to the name as written, which starts with the key when folding changed no
    // byte of it (the key is then not copied).
    uint8_t writtenOffset;

    const char* Key() const { return reinterpret_cast<const char*>(this) + keyOffset; }
    std::string_view KeyView() const { return {Key(), keyLength}; }
    const char* Written() const { return Key() + writtenOffset; }
  };

  IniTable() = default;
  IniTable(const IniTable&) = delete;
  IniTable& operator=(const IniTable&) = delete;

  // Makes the bucket array in the arena's lane, where it also grows: the first prime not below
  // sizeHint (the largest one when none is). False when out of memory; a table already created
  // stays as it is.
  bool Create(IniArena& arena, IniArena::Lane lane, uint32_t sizeHint);
  bool IsCreated() const { return buckets != nullptr; }

  // The node with this key (and its ElfHash), or null; a table never created finds nothing.
  const Node* Find(std::string_view key, uint32_t hash) const;
  const Node* Find(std::string_view key) const { return Find(key, ElfHash(key)); }
  Node* Find(std::string_view key, uint32_t hash) {
    return const_cast<Node*>(static_cast<const IniTable*>(this)->Find(key, hash));
  }
  // Links the node at the end of the order unless the table holds its key already (false).
  // When the nodes then outnumber the buckets the table grows to the next prime; without
  // memory for that it keeps its buckets (longer chains, nothing lost). The table must be
  // created.
  bool Insert(Node* node);
  // Forgets every node and the buckets, whose memory the arena keeps until it is released.
  void Clear();

  const Node* First() const { return first; }
  uint32_t BucketCount() const { return buckets ? kPrimes[primeIndex] : 0; }
  uint32_t Count() const { return count; }

 private:
  // hash % BucketCount().
  uint32_t Bucket(uint32_t hash) const;
  void Grow();

  IniArena* arena = nullptr;
  Node** buckets = nullptr;
  Node* first = nullptr;
  Node* last = nullptr;
  uint32_t count = 0;
  uint8_t primeIndex = 0;
  IniArena::Lane lane = IniArena::Lane::kEntries;
};

}  // namespace corvalelib
