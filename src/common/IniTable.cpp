#include "common/IniTable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvalelib {

namespace {

// One step of the ELF hash. Without a branch: clearing the bits of `high` clears the top four.
uint32_t ElfHashStep(uint32_t h, char c) {
  h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  const uint32_t high = h & 0xF0000000u;
  return (h ^ (high >> 24)) & ~high;
}

}  // namespace

// A step can set the top four bits only once h reaches 2^24. Six bytes below 0x80 keep it
// under that, so while they last a step is h * 16 + c and the steps need not wait for the
// folding of the one before.
uint32_t ElfHash(std::string_view key) {
  constexpr size_t kShortSteps = 6;
  const size_t prefix = std::min(key.size(), kShortSteps);
  unsigned char seen = 0;
  for (size_t i = 0; i < prefix; ++i) seen |= static_cast<unsigned char>(key[i]);
  uint32_t h = 0;
  size_t i = 0;
  if (seen < 0x80) {
    for (; i < prefix; ++i) h = h * 16 + static_cast<unsigned char>(key[i]);
  }
  for (; i < key.size(); ++i) h = ElfHashStep(h, key[i]);
  return h;
}

namespace {

// hash % prime without a division instruction, which costs more than the rest of an insert:
// Granlund and Montgomery's multiply-and-shift, exact for every 32-bit value (checked for each
// prime of the table over all of them).
struct Modulus {
  uint32_t divisor;
  uint32_t multiplier;
  uint32_t shift;  // ceil(log2(divisor))
};

constexpr Modulus MakeModulus(uint32_t divisor) {
  uint32_t shift = 0;
  while ((uint64_t{1} << shift) < divisor) ++shift;
  const uint64_t multiplier =
      ((uint64_t{1} << 32) * ((uint64_t{1} << shift) - divisor)) / divisor + 1;
  return {divisor, static_cast<uint32_t>(multiplier), shift};
}

constexpr auto kModuli = [] {
  std::array<Modulus, IniTable::kPrimeCount> moduli{};
  for (uint32_t i = 0; i < IniTable::kPrimeCount; ++i)
    moduli[i] = MakeModulus(IniTable::kPrimes[i]);
  return moduli;
}();

IniTable::Node** ZeroedBuckets(IniArena& arena, IniArena::Lane lane, uint32_t count) {
  void* memory = arena.Allocate(lane, sizeof(IniTable::Node*) * count);
  if (memory) std::memset(memory, 0, sizeof(IniTable::Node*) * count);
  return static_cast<IniTable::Node**>(memory);
}

}  // namespace

bool IniTable::Create(IniArena& tableArena, IniArena::Lane tableLane, uint32_t sizeHint) {
  if (buckets) return true;
  uint8_t index = 0;
  while (index < kPrimeCount - 1 && kPrimes[index] < sizeHint) ++index;
  Node** array = ZeroedBuckets(tableArena, tableLane, kPrimes[index]);
  if (!array) return false;
  arena = &tableArena;
  lane = tableLane;
  buckets = array;
  primeIndex = index;
  return true;
}

uint32_t IniTable::Bucket(uint32_t hash) const {
  const Modulus& m = kModuli[primeIndex];
  const auto t = static_cast<uint32_t>((uint64_t{hash} * m.multiplier) >> 32);
  return hash - ((t + ((hash - t) >> 1)) >> (m.shift - 1)) * m.divisor;
}

namespace {

bool SameKey(const IniTable::Node* node, std::string_view key, uint32_t hash) {
  return node->hash == hash && node->keyLength == key.size() &&
         std::memcmp(node->Key(), key.data(), key.size()) == 0;
}

}  // namespace

const IniTable::Node* IniTable::Find(std::string_view key, uint32_t hash) const {
  if (!buckets) return nullptr;
  for (const Node* n = buckets[Bucket(hash)]; n; n = n->nextInBucket) {
    if (SameKey(n, key, hash)) return n;
  }
  return nullptr;
}

bool IniTable::Insert(Node* node) {
  Node*& head = buckets[Bucket(node->hash)];
  for (const Node* n = head; n; n = n->nextInBucket) {
    if (SameKey(n, node->KeyView(), node->hash)) return false;
  }
  node->nextInBucket = head;
  head = node;
  node->nextInOrder = nullptr;
  if (last) {
    last->nextInOrder = node;
  } else {
    first = node;
  }
  last = node;
  ++count;
  if (count > kPrimes[primeIndex] && primeIndex < kPrimeCount - 1) Grow();
  return true;
}

// The old array stays in the arena: the arrays a table leaves behind add up to less than the
// one it has.
void IniTable::Grow() {
  Node** array = ZeroedBuckets(*arena, lane, kPrimes[primeIndex + 1]);
  if (!array) return;
  buckets = array;
  ++primeIndex;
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
  primeIndex = 0;
}

}  // namespace corvalelib
