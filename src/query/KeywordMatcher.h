// Whether a product name holds any keyword of the legal products: the name folded to lower case
// ("A" to "Z" only) contains a keyword as a substring. A policy may name thousands of products
// with many keywords each, and every test cycle matches every installed name, so the keywords
// are built once into an Aho-Corasick automaton and a name is matched in time linear in its
// length, whatever the number of keywords.
//
// Built from the policy's keyword set after each rule load:
//   CKeywordMatcher legal(policy.supportedAvKeywordSet);  // sorted, each keyword once
//   legal.Matches(u"Northwind Endpoint Protection");
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CKeywordMatcher {
 public:
  // No keywords: no name matches.
  CKeywordMatcher();
  // Keywords are matched as given, in UTF-16 code units; the policy's are lower case already.
  // One with a capital "A" to "Z" can never match a folded name, and an empty one matches every
  // name.
  explicit CKeywordMatcher(const std::set<std::u16string>& keywords);
  // The same from keywords sorted by code unit, each once: the policy's keyword set.
  explicit CKeywordMatcher(std::span<const std::u16string> sortedKeywords);
  explicit CKeywordMatcher(std::span<const std::u16string_view> sortedKeywords);

  bool Empty() const { return keywordCount == 0; }
  size_t KeywordCount() const { return keywordCount; }

  // What the automaton holds, for the benchmarks: its nodes and the bytes it takes.
  size_t NodeCount() const { return nodes.size(); }
  size_t MemoryBytes() const {
    return nodes.capacity() * sizeof(Node) + labels.capacity() * sizeof(char16_t) +
           rows.capacity() * sizeof(uint32_t);
  }

  // Whether the name, folded, contains at least one keyword.
  bool Matches(std::u16string_view name) const;

 private:
  static constexpr uint32_t kRoot = 0;
  static constexpr uint32_t kNoRow = UINT32_MAX;
  // Units below this have a table row at the root and at nodes with many children.
  static constexpr char16_t kRowUnits = 128;

  // Nodes are numbered breadth first, so the children of a node are consecutive and sorted by
  // their label: children are found by a search in labels[first, first + count).
  struct Node {
    uint32_t first = 0;       // the first child
    uint32_t count : 31 = 0;  // children
    uint32_t output : 1 = 0;  // a keyword ends at this node's text or at a suffix of it
    uint32_t fail = kRoot;    // the longest proper suffix of this node's text that is a node
    uint32_t row = kNoRow;    // its row in `rows`, if it has one
  };

  // Builds from the keywords in their sorted order, each once.
  template <class SortedKeywords>
  void Build(const SortedKeywords& keywords);
  // The child of node with the label, or kRoot (never a child) when it has none.
  uint32_t Child(uint32_t node, char16_t label) const;
  // Where the automaton goes from node on the unit: the child, else the same from its failure
  // link, else the root.
  uint32_t Step(uint32_t node, char16_t unit) const;
  // Gives a node with all its children made its row.
  void AddRow(uint32_t node);

  size_t keywordCount = 0;
  std::vector<Node> nodes;
  std::vector<char16_t> labels;  // the unit that leads into each node
  // Step for every unit below kRowUnits, kRowUnits entries per node that has a row: the root,
  // whose units most steps that find no child come back to, and the nodes with many children.
  std::vector<uint32_t> rows;
};
