#include "common/ini/IniTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "platform/Clock.h"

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

uint32_t RotateLeft(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

struct SipState {
  uint32_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = RotateLeft(v1, 5) ^ v0;
    v0 = RotateLeft(v0, 16);
    v2 += v3;
    v3 = RotateLeft(v3, 8) ^ v2;
    v0 += v3;
    v3 = RotateLeft(v3, 7) ^ v0;
    v2 += v1;
    v1 = RotateLeft(v1, 13) ^ v2;
    v2 = RotateLeft(v2, 16);
  }
  void Absorb(uint32_t word) {
    v3 ^= word;
    Round();
    v0 ^= word;
  }
};

struct HashKey {
  uint32_t k0, k1;
};

// Drawn once a process. Where random_device is not random, the time and where this process's
// memory lies still differ from one run to the next.
HashKey ProcessHashKey() {
  static const HashKey key = [] {
    uint64_t mixed = platform::GetTickCount();
    mixed = mixed * 0x9E3779B97F4A7C15u ^ reinterpret_cast<uintptr_t>(&mixed);
    mixed = mixed * 0x9E3779B97F4A7C15u ^ reinterpret_cast<uintptr_t>(&ProcessHashKey);
    try {
      std::random_device device;
      mixed ^= (uint64_t{device()} << 32) | device();
    } catch (...) {
    }
    mixed = (mixed ^ (mixed >> 31)) * 0xBF58476D1CE4E5B9u;
    return HashKey{static_cast<uint32_t>(mixed), static_cast<uint32_t>(mixed >> 32)};
  }();
  return key;
}

IniTable::Node** ZeroedBuckets(IniArena& arena, uint32_t count) {
  void* memory = arena.Allocate(sizeof(IniTable::Node*) * count);
  if (memory) std::memset(memory, 0, sizeof(IniTable::Node*) * count);
  return static_cast<IniTable::Node**>(memory);
}

struct Divisor {
  uint32_t multiplier;
  uint8_t shift;
};

// Each prime's multiply-and-shift, worked out once at compile time: the division it takes costs
// more than the rest of making a key table.
constexpr auto kDivisors = [] {
  std::array<Divisor, IniTable::kPrimeCount> divisors{};
  for (uint32_t i = 0; i < IniTable::kPrimeCount; ++i) {
    const uint32_t prime = IniTable::kPrimes[i];
    uint32_t bits = 0;
    while ((uint64_t{1} << bits) < prime) ++bits;
    divisors[i] = {
        static_cast<uint32_t>(((uint64_t{1} << 32) * ((uint64_t{1} << bits) - prime)) / prime + 1),
        static_cast<uint8_t>(bits - 1)};
  }
  return divisors;
}();

// A wrong multiplier or shift would put keys in buckets past the table's end: every divisor is
// checked, on the values around each multiple of its prime where an error first shows, and at
// the ends of the range.
constexpr bool DivisorsAreExact() {
  for (uint32_t i = 0; i < IniTable::kPrimeCount; ++i) {
    const uint32_t prime = IniTable::kPrimes[i];
    const auto exact = [&](uint32_t hash) {
      return IniTable::Modulo(hash, prime, kDivisors[i].multiplier, kDivisors[i].shift) ==
             hash % prime;
    };
    for (uint64_t k = 0; k * prime <= UINT32_MAX; k += 1 + k / 64) {
      const auto multiple = static_cast<uint32_t>(k * prime);
      if (!exact(multiple) || (multiple > 0 && !exact(multiple - 1)) ||
          (multiple < UINT32_MAX && !exact(multiple + 1)))
        return false;
    }
    if (!exact(UINT32_MAX) || !exact(UINT32_MAX - 1) || !exact(0x80000000u)) return false;
  }
  return true;
}
static_assert(DivisorsAreExact());

}  // namespace

void IniTable::SetPrime(uint8_t index) {
  primeIndex = index;
  bucketCount = kPrimes[index];
  multiplier = kDivisors[index].multiplier;
  shift = kDivisors[index].shift;
}

// HalfSipHash-1-3: keyed, so that names of one hash cannot be made without the key.
uint32_t IniTable::SeededHash(std::string_view key) {
  const HashKey k = ProcessHashKey();
  SipState s{k.k0, k.k1, 0x6C796765u ^ k.k0, 0x74656462u ^ k.k1};
  const auto byte = [&key](size_t i) { return uint32_t{static_cast<unsigned char>(key[i])}; };
  size_t i = 0;
  for (; i + 4 <= key.size(); i += 4) {
    s.Absorb(byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24);
  }
  uint32_t last = static_cast<uint32_t>(key.size()) << 24;
  for (int shift = 0; i < key.size(); ++i, shift += 8) last |= byte(i) << shift;
  s.Absorb(last);
  s.v2 ^= 0xFF;
  for (int round = 0; round < 3; ++round) s.Round();
  return s.v1 ^ s.v3;
}

bool IniTable::MakeBuckets(IniArena& tableArena, uint8_t index) {
  Node** array = ZeroedBuckets(tableArena, kPrimes[index]);
  if (!array) return false;
  arena = &tableArena;
  buckets = array;
  SetPrime(index);
  return true;
}

const IniTable::Node* IniTable::FindInChain(std::string_view key, uint32_t hash) const {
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
  Rechain();
}

void IniTable::Rechain() {
  for (Node* n = first; n; n = n->nextInOrder) {
    Node*& head = buckets[Bucket(n->hash)];
    n->nextInBucket = head;
    head = n;
  }
}

void IniTable::SwitchToSeededHash() {
  seeded = true;
  std::memset(buckets, 0, sizeof(Node*) * bucketCount);
  for (Node* n = first; n; n = n->nextInOrder) n->hash = SeededHash(n->KeyView());
  Rechain();
}

uint32_t IniTable::LongestChain() const {
  uint32_t longest = 0;
  for (uint32_t b = 0; buckets && b < bucketCount; ++b) {
    uint32_t length = 0;
    for (const Node* n = buckets[b]; n; n = n->nextInBucket) ++length;
    longest = std::max(longest, length);
  }
  return longest;
}

void IniTable::Clear() {
  arena = nullptr;
  buckets = nullptr;
  first = nullptr;
  endOfOrder = &first;
  count = 0;
  bucketCount = 0;
  multiplier = 0;
  shift = 0;
  primeIndex = 0;
  seeded = false;
}

}  // namespace corvalelib
