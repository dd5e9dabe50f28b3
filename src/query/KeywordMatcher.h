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
  // The same from keywords sorted by code unit, each once: the policy's keyword set. Keywords in
  // another order or repeated are sorted into a vector of views first.
  explicit CKeywordMatcher(std::span<const std::u16string> sortedKeywords);
  explicit CKeywordMatcher(std::span<const std::u16string_view> sortedKeywords);

  bool Empty() const { return keywordCount == 0; }
  size_t KeywordCount() const { return keywordCount; }

  // What the automaton holds, for the benchmarks: its nodes and the bytes it takes.
  size_t NodeCount() const { return nodes.size() - 1; }
  size_t MemoryBytes() const {
    return nodes.capacity() * sizeof(Node) + labels.capacity() * sizeof(char16_t) +
           rows.capacity() * sizeof(uint32_t);
  }

  // Whether the name, folded, contains at least one keyword.
  bool Matches(std::u16string_view name) const;

 private:
  static constexpr uint32_t kRoot = 0;
  // Units below this have a table row at the root and at nodes with many children.
  static constexpr char16_t kRowUnits = 128;
  // A row holds a step for each of those units, then the node's failure link.
  static constexpr uint32_t kRowSize = kRowUnits + 1;
  static constexpr uint32_t kOutput = 0x80000000;  // in Node::first
  static constexpr uint32_t kHasRow = 0x80000000;  // in Node::link

  // Nodes are numbered breadth first, so the children of a node are consecutive and sorted by
  // their label, and the children of the next node follow them: a node's children are
  // labels[First(node), First(node + 1)), found by a search. The last node is a sentinel that
  // only ends the children of the one before.
  struct Node {
    // The first child; with kOutput, a keyword ends at this node's text or at a suffix of it.
    uint32_t first = 0;
    // The failure link, the longest proper suffix of this node's text that is a node; with
    // kHasRow, the node's row in `rows`, which holds the link at its end.
    uint32_t link = kRoot;
  };

  // Builds from the keywords in their sorted order, each once.
  template <class SortedKeywords>
  void Build(const SortedKeywords& keywords);
  uint32_t First(uint32_t node) const { return nodes[node].first & ~kOutput; }
  uint32_t ChildCount(uint32_t node) const { return First(node + 1) - First(node); }
  uint32_t Fail(uint32_t node) const {
    const uint32_t link = nodes[node].link;
    return link & kHasRow ? rows[(link & ~kHasRow) + kRowUnits] : link;
  }
  // The child of node with the label, or kRoot (never a child) when it has none.
  uint32_t Child(uint32_t node, char16_t label) const;
  // Where the automaton goes from node on the unit: the child, else the same from its failure
  // link, else the root.
  uint32_t Step(uint32_t node, char16_t unit) const;
  // Gives a node with all its children, whose failure link is fail, its row.
  void AddRow(uint32_t node, uint32_t fail);

  size_t keywordCount = 0;
  std::vector<Node> nodes;
  std::vector<char16_t> labels;  // the unit that leads into each node
  // Step for every unit below kRowUnits, then the failure link, for each node that has a row:
  // the root, whose units most steps that find no child come back to, and the nodes with many
  // children.
  std::vector<uint32_t> rows;
};
