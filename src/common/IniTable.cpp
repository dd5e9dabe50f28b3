#include "common/IniTable.h"

#include <cstring>
#include <new>

namespace corvalelib {

uint32_t ElfHash(std::string_view key) {
  uint32_t h = 0;
  for (const char c : key) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    const uint32_t high = h & 0xF0000000u;
    if (high != 0) h = (h ^ (high >> 24)) & ~0xF0000000u;
  }
  return h;
}

bool IniTable::Create(uint32_t sizeHint) {
  if (buckets) return true;
  uint32_t index = 0;
  while (index < kPrimeCount - 1 && kPrimes[index] < sizeHint) ++index;
  Node** array = new (std::nothrow) Node*[kPrimes[index]]();
  if (!array) return false;
  buckets = array;
  bucketCount = kPrimes[index];
  primeIndex = index;
  return true;
}

void IniTable::Link(Node* node) {
  Node*& head = buckets[node->hash % bucketCount];
  node->previousInBucket = nullptr;
  node->nextInBucket = head;
  if (head) head->previousInBucket = node;
  head = node;
}

IniTable::InsertResult IniTable::Insert(std::string_view key, void* payload) {
  if (!buckets) return InsertResult::kNoMemory;
  const uint32_t hash = ElfHash(key);
  for (const Node* n = buckets[hash % bucketCount]; n; n = n->nextInBucket) {
    if (n->hash == hash && n->KeyView() == key) return InsertResult::kDuplicate;
  }
  void* memory = ::operator new(sizeof(Node) + key.size(), std::nothrow);
  if (!memory) return InsertResult::kNoMemory;
  Node* node = new (memory)
      Node{hash, static_cast<uint32_t>(key.size()), payload, nullptr, last, nullptr, nullptr};
  if (!key.empty()) std::memcpy(node + 1, key.data(), key.size());
  Link(node);
  if (last) {
    last->nextInOrder = node;
  } else {
    first = node;
  }
  last = node;
  ++count;
  if (count > bucketCount && primeIndex < kPrimeCount - 1) Grow();
  return InsertResult::kInserted;
}

// Without memory for the larger array the table keeps its buckets: longer chains, nothing lost.
void IniTable::Grow() {
  Node** array = new (std::nothrow) Node*[kPrimes[primeIndex + 1]]();
  if (!array) return;
  delete[] buckets;
  buckets = array;
  bucketCount = kPrimes[++primeIndex];
  for (Node* n = first; n; n = n->nextInOrder) Link(n);
}

void* IniTable::Find(std::string_view key) const {
  if (!buckets) return nullptr;
  const uint32_t hash = ElfHash(key);
  for (const Node* n = buckets[hash % bucketCount]; n; n = n->nextInBucket) {
    if (n->hash == hash && n->KeyView() == key) return n->payload;
  }
  return nullptr;
}

void IniTable::Clear() {
  for (Node* n = first; n;) {
    Node* next = n->nextInOrder;
    destroy(n->payload);
    ::operator delete(n);
    n = next;
  }
  delete[] buckets;
  buckets = nullptr;
  first = last = nullptr;
  bucketCount = primeIndex = count = 0;
}

}  // namespace corvalelib
