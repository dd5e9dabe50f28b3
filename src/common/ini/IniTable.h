// The hash table behind the INI reader's sections and keys: chained buckets, and every node
// also linked in insertion order, so that a table can be walked in file order and grown by
// rehashing in place. Nodes are the records themselves (an entry or a section starts with its
// node) and, like the buckets, live in the document's arena: the table frees nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/ini/IniArena.h"
#include "common/text/AsciiFold.h"

namespace corvalelib {

// One step of the ELF hash: the top four bits, once set, are folded into bits 4 to 7 and
// cleared. Written so that the two halves need not wait for each other.
inline uint32_t ElfHashStep(uint32_t h, uint32_t c) {
  h = (h << 4) + c;
  return (h & 0x0FFFFFFFu) ^ ((h >> 24) & 0xF0u);
}

// The ELF hash, each byte taken as a signed 8-bit value as the 32-bit DLL's char is.
uint32_t ElfHash(std::string_view key);
// ElfHash of the name with A-Z made lower case, without making that copy; *changed tells
// whether folding changed a byte.
uint32_t FoldedElfHash(std::string_view name, bool* changed);

class IniTable {
 public:
  static constexpr uint32_t kPrimeCount = 29;
  static constexpr uint32_t kPrimes[kPrimeCount] = {
      5,         11,        19,        53,         107,       223,      463,      983,
      1979,      3907,      7963,      16229,      32531,     65407,    130987,   262237,
      524521,    1048793,   2097397,   4194103,    8388857,   16777447, 33554201, 67108961,
      134217487, 268435697, 536870683, 1073741621, 2147483399};

  // The head of a record that a table links. The record holds the name as written behind its
  // node; only a key that folding changed is copied again, between the node and the name, so
  // that most nodes cost no key bytes of their own. Offsets instead of a pointer keep the node
  // at two pointers and eight bytes.
  struct Node {
    Node* nextInBucket;
    Node* nextInOrder;
    uint32_t hash;           // of the key: ElfHash, or the seeded hash once the table uses it
    uint16_t writtenLength;  // of the name as written; a line holds at most 65,534 bytes
    uint8_t writtenOffset;   // from the node to the name or text as written
    uint8_t keyLength : 7;   // of the key: the folded name, at most 96 characters
    // The key is the copy just before the name as written, not the name's first bytes.
    uint8_t keyCopied : 1;

    const char* Key() const { return keyCopied ? Written() - keyLength : Written(); }
    std::string_view KeyView() const { return {Key(), keyLength}; }
    const char* Written() const { return reinterpret_cast<const char*>(this) + writtenOffset; }
  };

  IniTable() = default;
  IniTable(const IniTable&) = delete;
  IniTable& operator=(const IniTable&) = delete;

  // Makes the bucket array in the arena, where it also grows: the first prime not below
  // sizeHint (the largest one when none is). False when out of memory; a table already created
  // stays as it is.
  bool Create(IniArena& arena, uint32_t sizeHint) {
    return buckets || MakeBuckets(arena, PrimeIndex(sizeHint));
  }
  bool IsCreated() const { return buckets != nullptr; }

  // The node with this key (and its ElfHash), or null; a table never created finds nothing.
  const Node* Find(std::string_view key, uint32_t hash) const {
    if (seeded) hash = SeededHash(key);
    return FindInChain(key, hash);
  }
  const Node* Find(std::string_view key) const { return Find(key, ElfHash(key)); }
  Node* Find(std::string_view key, uint32_t hash) {
    return const_cast<Node*>(static_cast<const IniTable*>(this)->Find(key, hash));
  }
  // Where a key goes in the table, found before its record is made: the bucket and the hash the
  // table keys it by (its ElfHash, or the seeded hash).
  struct Place {
    Node** head;
    uint32_t hash;
  };
  // The node with the key (and its ElfHash); when there is none, null and the key's place.
  // The table must be created.
  Node* FindPlace(std::string_view key, uint32_t hash, Place* place) {
    if (seeded) hash = SeededHash(key);
    Node** head = &buckets[Bucket(hash)];
    uint32_t walked = 0;
    for (Node* n = *head; n; n = n->nextInBucket, ++walked) {
      if (SameKey(n, key, hash)) return n;
    }
    if (walked >= kLongestElfChain && !seeded) {
      SwitchToSeededHash();
      return FindPlace(key, hash, place);
    }
    *place = {head, hash};
    return nullptr;
  }
  // Links the node of the place's key at the end of the order, with nothing inserted since the
  // place was found. When the nodes then outnumber the buckets the table grows to the next
  // prime; without memory for that it keeps its buckets (longer chains, nothing lost).
  void Link(Node* node, const Place& place) {
    node->hash = place.hash;
    node->nextInBucket = *place.head;
    *place.head = node;
    node->nextInOrder = nullptr;
    *endOfOrder = node;
    endOfOrder = &node->nextInOrder;
    if (++count > bucketCount && primeIndex < kPrimeCount - 1) Grow();
  }
  // Both steps: links the node at the end of the order unless the table holds its key already
  // (false). The node comes with the ElfHash of its key.
  bool Insert(Node* node) {
    Place place;
    if (FindPlace(node->KeyView(), node->hash, &place)) return false;
    Link(node, place);
    return true;
  }
  // Forgets every node and the buckets, whose memory the arena keeps until it is released.
  void Clear();

  const Node* First() const { return first; }
  uint32_t BucketCount() const { return bucketCount; }
  uint32_t Count() const { return count; }
  // The most nodes one bucket chains: what a lookup may have to walk.
  uint32_t LongestChain() const;

 private:
  static bool SameKey(const Node* node, std::string_view key, uint32_t hash) {
    return node->hash == hash && node->keyLength == key.size() &&
           std::memcmp(node->Key(), key.data(), key.size()) == 0;
  }

  // ELF hashes collide by design for names a file can be made of, and a chain that long is
  // hardly ever met otherwise: the table then hashes with a key of the process's own, which a
  // file cannot be written against. Lookups and the order do not change.
  static constexpr uint32_t kLongestElfChain = 16;
  static uint32_t SeededHash(std::string_view key);
  void SwitchToSeededHash();
  const Node* FindInChain(std::string_view key, uint32_t hash) const;
  // Links every node of the order into the buckets afresh.
  void Rechain();

  // Of the first prime not below sizeHint, or of the largest one; worked out at compile time
  // for a constant hint.
  static constexpr uint8_t PrimeIndex(uint32_t sizeHint) {
    uint8_t index = 0;
    while (index < kPrimeCount - 1 && kPrimes[index] < sizeHint) ++index;
    return index;
  }
  bool MakeBuckets(IniArena& arena, uint8_t primeIndex);
  // Takes the prime at index for the bucket count.
  void SetPrime(uint8_t index);
  // hash % bucketCount without a division instruction, which costs more than the rest of an
  // insert: Granlund and Montgomery's multiply-and-shift, exact for every 32-bit value
  // (checked for each prime of the table over all of them).
  uint32_t Bucket(uint32_t hash) const { return Modulo(hash, bucketCount, multiplier, shift); }

 public:
  // hash % divisor from the divisor's multiplier and shift.
  static constexpr uint32_t Modulo(uint32_t hash, uint32_t divisor, uint32_t multiplier,
                                   uint8_t shift) {
    const auto t = static_cast<uint32_t>((uint64_t{hash} * multiplier) >> 32);
    return hash - ((t + ((hash - t) >> 1)) >> shift) * divisor;
  }

 private:
  void Grow();

  IniArena* arena = nullptr;
  Node** buckets = nullptr;
  Node* first = nullptr;
  Node** endOfOrder = &first;  // the last node's nextInOrder, or first
  uint32_t count = 0;
  uint32_t bucketCount = 0;  // kPrimes[primeIndex] once created
  uint32_t multiplier = 0;   // of the bucket count's multiply-and-shift
  uint8_t shift = 0;         // ceil(log2(bucketCount)) - 1
  uint8_t primeIndex = 0;
  bool seeded = false;  // hashes with SeededHash instead of ElfHash
};

}  // namespace corvalelib
