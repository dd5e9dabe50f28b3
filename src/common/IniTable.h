// The hash table behind the INI reader's sections and keys: chained buckets, and every node
// also linked in insertion order, so that a table can be walked in file order and grown by
// rehashing in place (nodes are never copied).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

  // Destroys a payload; the table owns the payloads of its nodes.
  using DestroyPayload = void (*)(void* payload);

  struct Node {
    uint32_t hash;
    uint32_t keyLength;
    void* payload;
    Node* nextInOrder;
    Node* previousInOrder;
    Node* previousInBucket;
    Node* nextInBucket;
    // The key bytes follow the node in the same allocation, not terminated.
    const char* Key() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view KeyView() const { return {Key(), keyLength}; }
  };

  enum class InsertResult { kInserted, kDuplicate, kNoMemory };

  explicit IniTable(DestroyPayload destroy) : destroy(destroy) {}
  ~IniTable() { Clear(); }
  IniTable(const IniTable&) = delete;
  IniTable& operator=(const IniTable&) = delete;

  // Makes the bucket array: the first prime not below sizeHint (the largest one when none is).
  // False when out of memory; a table already created stays as it is.
  bool Create(uint32_t sizeHint);
  bool IsCreated() const { return buckets != nullptr; }

  // Takes the payload only when the result is kInserted; otherwise the caller keeps it.
  InsertResult Insert(std::string_view key, void* payload);
  void* Find(std::string_view key) const;

  // Frees every node, payload and the bucket array; the table is then as never created.
  void Clear();

  const Node* First() const { return first; }
  uint32_t BucketCount() const { return bucketCount; }
  uint32_t Count() const { return count; }

 private:
  void Link(Node* node);
  void Grow();

  uint32_t bucketCount = 0;
  uint32_t primeIndex = 0;
  uint32_t count = 0;
  DestroyPayload destroy;
  Node* first = nullptr;
  Node* last = nullptr;
  Node** buckets = nullptr;
};

}  // namespace corvalelib
