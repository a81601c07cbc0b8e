/*
 * Reads the page in one pass, line by line, into sections that hold table rows and notes. Rows and
 * notes go to the last section in the list, so a heading decides where the lines after it land. A
 * list item is held back until a line arrives that does not continue it. A layer number out of
 * order or a row without a folder adds an error, and parsing goes on.
 */
#include "tools/concepts/concepts_doc.h"

#include <fmt/format.h>

#include <sstream>

namespace orv::concepts {
namespace {

// Splits a table row "| a | b |" into its cells; false when the line is
// not a row or is the rule under a header.
bool SplitRow(const std::string& line, std::vector<std::string>& cells) {
  cells.clear();
  if (line.size() < 2 || line[0] != '|') return false;
  std::string cell;
  bool in_code = false;
  for (size_t i = 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '`') in_code = !in_code;
    // A pipe inside backticks is text: "| `a|b` | c |" gives two cells. A cell is stored when its
    // closing pipe is met, so text after the last pipe is dropped.
    if (c == '|' && !in_code) {
      cells.push_back(cell);
      cell.clear();
      continue;
    }
    cell += c;
  }
  for (std::string& c : cells) {
    size_t b = c.find_first_not_of(' ');
    size_t e = c.find_last_not_of(' ');
    c = b == std::string::npos ? std::string() : c.substr(b, e - b + 1);
  }
  if (cells.empty()) return false;
  // A rule such as "|---|:-:|" has only dashes, colons and spaces in its first cell. An empty
  // first cell gives false too.
  return cells[0].find_first_not_of("-: ") != std::string::npos;
}

}  // namespace

std::vector<std::string> Backticked(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    size_t open = text.find('`', at);
    if (open == std::string::npos) break;
    size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    out.push_back(text.substr(open + 1, close - open - 1));
    // Going on after the closing tick keeps it from opening the next pair.
    at = close + 1;
  }
  return out;
}

ConceptsDoc ParseConceptsDoc(const std::string& text) {
  ConceptsDoc doc;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool header_row = false;
  doc.sections.push_back(Section{});  // what comes before the first heading
  std::vector<std::string> cells;
  Row note;
  std::string note_text;
  auto end_note = [&] {
    // Line numbers start at 1, so 0 means that no note is pending.
    if (note.line == 0) return;
    for (std::string& c : Backticked(note_text)) {
      (!c.empty() && c.back() == '/' ? note.folders : note.citations).push_back(std::move(c));
    }
    doc.sections.back().notes.push_back(std::move(note));
    note = Row{};
    note_text.clear();
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("- ", 0) == 0) {
      end_note();
      note.line = number;
      note_text = line.substr(2);
      continue;
    }
    if (note.line != 0 && line.rfind("  ", 0) == 0) {
      note_text += ' ' + line;
      continue;
    }
    // The pending note must be stored before a heading adds a section, or it would land in the new
    // one.
    end_note();
    if (line.rfind("## ", 0) == 0) {
      Section s;
      s.line = number;
      s.title = line.substr(3);
      size_t dot = s.title.find(". ");
      if (dot != std::string::npos && dot > 0 &&
          s.title.substr(0, dot).find_first_not_of("0123456789") == std::string::npos) {
        s.layer = std::stoi(s.title.substr(0, dot));
        s.title = s.title.substr(dot + 2);
        // The expected number follows the last numbered section, so one gap gives one error: in 1,
        // 2, 4, 5 the 4 is reported and the 5 is not.
        int expected = 1;
        for (const Section& earlier : doc.sections) {
          if (earlier.layer != 0) expected = earlier.layer + 1;
        }
        if (s.layer != expected) {
          doc.errors.push_back(fmt::format("line {}: layer {} where layer {} comes next", number, s.layer, expected));
        }
      }
      doc.sections.push_back(s);
      header_row = true;
      continue;
    }
    if (!SplitRow(line, cells)) {
      // The rule under a header starts with a pipe, so it leaves the flag down and the next row is
      // read as data.
      if (line.rfind("|", 0) != 0) header_row = true;  // a table starts with its header row
      continue;
    }
    if (header_row) {  // the table's header row names the columns
      header_row = false;
      continue;
    }
    Row row;
    row.line = number;
    row.folders = Backticked(cells[0]);
    for (size_t i = 1; i < cells.size(); ++i) {
      for (std::string& c : Backticked(cells[i])) row.citations.push_back(std::move(c));
    }
    if (row.folders.empty()) {
      doc.errors.push_back(fmt::format("line {}: the row's first cell names no folder", number));
      continue;
    }
    doc.sections.back().rows.push_back(std::move(row));
  }
  end_note();
  return doc;
}

}  // namespace orv::concepts
