#pragma once

// The page that says where each concept of the game lives
// (docs/concepts.md), read as the checks need it: its numbered sections
// are the layers of port/game, lowest first, and each table row names a
// folder in its first cell and cites files and names in the others.

#include <string>
#include <vector>

namespace orv::concepts {

struct Row {
  int line = 0;                        // 1-based line of the page
  std::vector<std::string> folders;    // the first cell's backticked paths
  std::vector<std::string> citations;  // backticked texts of the other cells
};

struct Section {
  int line = 0;
  int layer = 0;  // 0 outside the numbered sections
  std::string title;
  std::vector<Row> rows;
  // The section's list items: their folders are the backticked texts
  // ending in "/", their citations the others.
  std::vector<Row> notes;
};

struct ConceptsDoc {
  std::vector<Section> sections;
  std::vector<std::string> errors;  // rows the page cannot be read from
};

// Numbered sections are headings "## N. Title" with N counting up from 1.
// A list item ("- " and its indented lines) is read as a note.
ConceptsDoc ParseConceptsDoc(const std::string& text);

// The backticked texts of one line, in order.
std::vector<std::string> Backticked(const std::string& text);

}  // namespace orv::concepts
