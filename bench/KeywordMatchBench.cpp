// The keyword matcher against the rule it replaces: 50 installed product names matched
// against keyword sets of 10 to 80,000 lower-case keywords, as a policy of thousands of legal
// products with several keywords each gives them.
//   BM_MatcherBuild/N   building the automaton for N keywords (once per rule load)
//   BM_MatcherBuildSorted/N   the same from the sorted vector a rule load hands over
//   BM_MatcherScan/N    matching the 50 names with it (every test cycle)
//   BM_NaiveFind/N      the baseline: each name folded, then a find per keyword
// Goals: build + scan at 20,000 keywords at most 0.2x the baseline there, and the scan at
// 80,000 keywords within 2x of the scan at 10.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bench/HeapCount.h"
#include "query/KeywordMatcher.h"
#include "tests/support/SubstringRule.h"

namespace {

constexpr int kNames = 50;

// Product-like words made of syllables, so that keywords share prefixes as vendors' do. The
// installed names are made of other syllables of the same letters: they run deep into the
// automaton and hold no keyword unless one is put there, so every scan reads the whole name.
const std::vector<const char*> kKeywordSyllables = {
    "an",  "ti", "vi",  "rus", "sec", "ur", "it",  "y",   "de",  "fen", "der", "pro",
    "tec", "on", "end", "po",  "int", "sh", "eld", "gu",  "ard", "nor", "th",  "wi",
    "nd",  "co", "to",  "so",  "fab", "ri", "kam", "lit", "war", "zen", "ix",  "cor"};
const std::vector<const char*> kNameSyllables = {"ab",  "ex",  "om",  "ul",  "ka",  "mo",
                                                 "bel", "ros", "ven", "qua", "lum", "ges"};

std::u16string Word(std::mt19937& random, const std::vector<const char*>& syllables, int count) {
  std::u16string word;
  std::uniform_int_distribution<size_t> pick(0, syllables.size() - 1);
  for (int i = 0; i < count; ++i)
    for (const char* c = syllables[pick(random)]; *c; ++c) word += static_cast<char16_t>(*c);
  return word;
}

// The first ten keywords are the products the names below contain; the rest are other
// vendors' keywords, made until the set has n distinct ones.
const std::set<std::u16string>& Keywords(int n) {
  static std::map<int, std::set<std::u16string>> sets;
  auto& keywords = sets[n];
  if (keywords.empty()) {
    std::mt19937 random(7);
    for (int i = 0; i < 10 && static_cast<int>(keywords.size()) < n; ++i)
      keywords.insert(Word(random, kKeywordSyllables, 3) + u" shield");
    while (static_cast<int>(keywords.size()) < n)
      keywords.insert(Word(random, kKeywordSyllables, 3 + static_cast<int>(random() % 3)));
  }
  return keywords;
}

// 50 installed names in the case Security Center shows them; five end in a legal keyword.
const std::vector<std::u16string>& Names() {
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> out;
    std::mt19937 random(11);
    std::vector<std::u16string> legal(Keywords(10).begin(), Keywords(10).end());
    for (int i = 0; i < kNames; ++i) {
      std::u16string name =
          Word(random, kNameSyllables, 3) + u" " + Word(random, kNameSyllables, 4) + u" Suite 12.4";
      name[0] = static_cast<char16_t>(name[0] - u'a' + u'A');
      if (i % 10 == 9) name += u" " + legal[i / 10];
      out.push_back(name);
    }
    return out;
  }();
  return names;
}

// One more build, untimed, with the heap counted: its peak above the heap before it
// (build_peak) and that less what the finished automaton holds (build_temp: the build's own).
template <class Keywords>
void BuildCounted(benchmark::State& state, const Keywords& keywords) {
  for (auto _ : state) {
    CKeywordMatcher matcher(keywords);
    benchmark::DoNotOptimize(matcher);
  }
  StartCountingHeap();
  const CKeywordMatcher matcher(keywords);
  const HeapCount heap = StopCountingHeap();
  state.counters["nodes"] = static_cast<double>(matcher.NodeCount());
  state.counters["bytes"] = static_cast<double>(matcher.MemoryBytes());
  state.counters["build_peak"] = static_cast<double>(heap.peak);
  state.counters["build_temp"] = static_cast<double>(heap.peak - heap.inUse);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keywords.size()));
}

void BM_MatcherBuild(benchmark::State& state) {
  BuildCounted(state, Keywords(static_cast<int>(state.range(0))));
}

void BM_MatcherBuildSorted(benchmark::State& state) {
  // Made in another order and sorted, as the load's are, so that their texts do not lie on the
  // heap in their sorted order.
  const std::set<std::u16string>& set = Keywords(static_cast<int>(state.range(0)));
  std::vector<std::u16string> sorted(set.begin(), set.end());
  std::shuffle(sorted.begin(), sorted.end(), std::mt19937(3));
  sorted = std::vector<std::u16string>(sorted.begin(), sorted.end());
  std::sort(sorted.begin(), sorted.end());
  BuildCounted(state, std::span<const std::u16string>(sorted));
}

void BM_MatcherScan(benchmark::State& state) {
  const CKeywordMatcher matcher(Keywords(static_cast<int>(state.range(0))));
  int matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const std::u16string& name : Names()) matched += matcher.Matches(name);
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_NaiveFind(benchmark::State& state) {
  const std::set<std::u16string>& keywords = Keywords(static_cast<int>(state.range(0)));
  int matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const std::u16string& name : Names()) matched += SubstringRule(keywords, name);
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(state.iterations() * kNames);
}

#define QEN_KEYWORD_COUNTS Arg(10)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(80000)
BENCHMARK(BM_MatcherBuild)->QEN_KEYWORD_COUNTS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatcherBuildSorted)->QEN_KEYWORD_COUNTS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatcherScan)->QEN_KEYWORD_COUNTS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveFind)->QEN_KEYWORD_COUNTS->Unit(benchmark::kMicrosecond);

}  // namespace
