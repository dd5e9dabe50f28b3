#include "common/IniTable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvalelib {

namespace {

// A step can set the top four bits only once h reaches 2^24. Six bytes below 0x80 keep it
// under that, so while they last a step is h * 16 + c and the steps need not wait for the
// folding of the one before.
template <bool kFold>
uint32_t HashBytes(std::string_view key, bool* changed) {
  const auto fold = [](char c) { return kFold ? FoldAscii(c) : c; };
  constexpr size_t kShortSteps = 6;
  const size_t prefix = std::min(key.size(), kShortSteps);
  unsigned char seen = 0;
  for (size_t i = 0; i < prefix; ++i) seen |= static_cast<unsigned char>(key[i]);
  uint32_t h = 0;
  size_t i = 0;
  if (seen < 0x80) {
    for (; i < prefix; ++i) h = h * 16 + static_cast<unsigned char>(fold(key[i]));
  }
  for (; i < key.size(); ++i) {
    h = ElfHashStep(h,
                    static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(fold(key[i])))));
  }
  if (kFold) {
    *changed = false;
    for (const char c : key) *changed |= fold(c) != c;
  }
  return h;
}

}  // namespace

uint32_t ElfHash(std::string_view key) { return HashBytes<false>(key, nullptr); }

uint32_t FoldedElfHash(std::string_view name, bool* changed) {
  return HashBytes<true>(name, changed);
}

namespace {

IniTable::Node** ZeroedBuckets(IniArena& arena, uint32_t count) {
  void* memory = arena.Allocate(sizeof(IniTable::Node*) * count);
  if (memory) std::memset(memory, 0, sizeof(IniTable::Node*) * count);
  return static_cast<IniTable::Node**>(memory);
}

}  // namespace

void IniTable::SetPrime(uint8_t index) {
  const uint32_t prime = kPrimes[index];
  uint32_t bits = 0;
  while ((uint64_t{1} << bits) < prime) ++bits;
  primeIndex = index;
  bucketCount = prime;
  multiplier =
      static_cast<uint32_t>(((uint64_t{1} << 32) * ((uint64_t{1} << bits) - prime)) / prime + 1);
  shift = static_cast<uint8_t>(bits - 1);
}

bool IniTable::MakeBuckets(IniArena& tableArena, uint32_t sizeHint) {
  uint8_t index = 0;
  while (index < kPrimeCount - 1 && kPrimes[index] < sizeHint) ++index;
  Node** array = ZeroedBuckets(tableArena, kPrimes[index]);
  if (!array) return false;
  arena = &tableArena;
  buckets = array;
  SetPrime(index);
  return true;
}

const IniTable::Node* IniTable::Find(std::string_view key, uint32_t hash) const {
  if (!buckets) return nullptr;
  for (const Node* n = buckets[Bucket(hash)]; n; n = n->nextInBucket) {
    if (SameKey(n, key, hash)) return n;
  }
  return nullptr;
}

// The old array stays in the arena: the arrays a table leaves behind add up to less than the
// one it has.
void IniTable::Grow() {
  Node** array = ZeroedBuckets(*arena, kPrimes[primeIndex + 1]);
  if (!array) return;
  buckets = array;
  SetPrime(primeIndex + 1);
  for (Node* n = first; n; n = n->nextInOrder) {
    Node*& head = buckets[Bucket(n->hash)];
    n->nextInBucket = head;
    head = n;
  }
}

void IniTable::Clear() {
  arena = nullptr;
  buckets = nullptr;
  first = last = nullptr;
  count = 0;
  bucketCount = 0;
  multiplier = 0;
  shift = 0;
  primeIndex = 0;
}

}  // namespace corvalelib
