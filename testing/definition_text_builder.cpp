/*
 * Writes random but well-formed definition texts, together with a fixed sample.
 * GenerateDefinitionText() puts the declaration first and lets a Generator append one root
 * element, recursing through Element() with filler between the children. The open elements' names
 * travel along in `path`, which keeps an element out of another of its own name. Every choice
 * draws from the caller's engine, so adding, removing or reordering a draw changes all the text
 * that follows for a given seed.
 */
#include "testing/definition_text_builder.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace orv::testing {
namespace {

constexpr std::string_view kNameStart = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
constexpr std::string_view kNameRest = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
// No markup, no white space but the blank, and no quotes (added on purpose).
constexpr std::string_view kValueChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789 .,;:!?()[]{}+-*/=_#%";
constexpr std::string_view kTextChars = "abcdefghijklmnopqrstuvwxyz0123456789 .,;:!?\n\t";
constexpr std::string_view kBlanks[] = {" ", "  ", "\t", "\n", "\r\n ", " \n\t"};

class Generator {
 public:
  // The depth is forced into 1 to 12, so 0 acts as 1 and 50 as 12.
  Generator(std::mt19937& rng, int max_depth) : rng_(rng), max_depth_(std::clamp(max_depth, 1, 12)) {}

  void Element(std::string& out, int depth, std::vector<std::string>& path, int max_children) {
    std::string name;
    // Draws again until the name differs from those of all open elements. Siblings may share a
    // name, since a closed element has left the path.
    do {
      name = Name(Below(6) == 0 ? 28 : 8);
    } while (std::find(path.begin(), path.end(), name) != path.end());
    out += '<';
    out += name;
    Attributes(out);
    // At the depth limit an element always closes itself, which ends the recursion; above it, one
    // in four does so anyway.
    if (depth >= max_depth_ || Below(4) == 0) {
      out += Below(2) == 0 ? "/>" : " />";
      return;
    }
    out += '>';
    // The name must be on the path before the children are made and off it before the next
    // sibling, so push and pop enclose the loop.
    path.push_back(name);
    const int children = static_cast<int>(Below(static_cast<unsigned>(max_children) + 1));
    for (int i = 0; i < children; ++i) {
      Filler(out);
      Element(out, depth + 1, path, max_children);
    }
    Filler(out);
    path.pop_back();
    out += "</" + name + ">";
  }

  // Gives 0 to n - 1, both included. n must be at least 1, because 0 would wrap to the largest
  // unsigned value.
  unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  // After the root: blanks or a comment, no text.
  void Trailer(std::string& out) {
    if (Below(2) == 0) out += "\n<!-- end -->";
    out += Blank();
  }

  void Filler(std::string& out) {
    switch (Below(4)) {
      case 0:
        out += Blank();
        break;
      case 1:
        for (unsigned i = Below(12); i > 0; --i) out += kTextChars[Below(kTextChars.size())];
        break;
      case 2:
        out += "<!-- ";
        // Only the first 26 characters are used, the lower-case letters, so a comment's body can
        // never hold the \"--\" that XML forbids there.
        for (unsigned i = Below(10); i > 0; --i) out += kValueChars[Below(26)];
        out += " -->";
        break;
      default:
        break;
    }
  }

 private:
  std::string Name(unsigned max_length) {
    std::string name(1, kNameStart[Below(kNameStart.size())]);
    // One first character plus up to max_length - 1 more, so a limit of 28 gives names of 1 to 28
    // characters. A digit can come only after the first.
    for (unsigned i = Below(max_length); i > 0; --i) name += kNameRest[Below(kNameRest.size())];
    return name;
  }

  std::string_view Blank() { return kBlanks[Below(std::size(kBlanks))]; }

  void Attributes(std::string& out) {
    std::vector<std::string> names;
    for (unsigned n = Below(5); n > 0; --n) {
      std::string name = Name(12);
      // A repeated name is dropped without another try, as an element may not carry the same
      // attribute twice; the element then has fewer than were drawn.
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      names.push_back(name);
      out += Blank();
      out += name;
      if (Below(3) == 0) out += Blank();
      out += '=';
      if (Below(3) == 0) out += Blank();
      const char quote = Below(2) == 0 ? '"' : '\'';
      out += quote;
      for (unsigned i = Below(40); i > 0; --i) out += kValueChars[Below(kValueChars.size())];
      // Only the kind that does not enclose the value is put in, so it cannot end the value early.
      if (Below(3) == 0) out += quote == '"' ? '\'' : '"';  // the other quote inside
      out += quote;
    }
    if (Below(4) == 0) out += Blank();
  }

  std::mt19937& rng_;
  int max_depth_;
};

}  // namespace

std::string ObjectDefinitionSample() {
  return R"(<ObjectDefinitions>
<Category Name="Music"/>
<Category Name="Effects"/>
<SubCategory Name="Drums" Parent="Music" Link="Effects"/>
<Mix Name="Loud" Link="Drums"/>
<Mix Name="Quiet" MixParent="Loud"/>
<Bank File="music.bnk" Size=" -42"/>
<Bank File="fx.bnk" Size="12abc"/>
<BankRecord Name="r1" Mode="STREAMED" Format="pcmfloat" Comment="ignored" File="a.wav" Start="+44100" Stream="01"/>
<BankRecord Name="r2" Mode="resident" Format="FLOAT" Stream="1"/>
<BankRecord Name="r3" Mode="Streamed" Format="Silent" Stream=""/>
<BankRecord Name="r4" Mode="Streamed" Mode="Other" Format="Pcm16" Start="x" Stream="0"/>
<VoicePool Name="stray" Voices="3"/>
<Library>
  <VoicePool Name="voices" Voices="3"/>
  <Chain Name="steps" Enabled="-2" Limit="-1">
    <ChainRecord Name="first" Count="65538" Value="2.5" Limit="5"/>
    <ChainRecord Name="second" Value="0.1"/>
  </Chain>
  <Chain Name="steps" Enabled="abc" Limit="7">
    <ChainRecord Name="first" Count="3"/>
  </Chain>
  <ChainRecord Name="orphan" Count="9"/>
</Library>
</ObjectDefinitions>
)";
}

std::string DefinitionDeclaration() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

std::string GenerateDefinitionText(std::mt19937& rng, std::size_t min_size, int max_depth) {
  Generator g(rng, max_depth);
  std::string out = DefinitionDeclaration();
  std::vector<std::string> path;
  // Without a minimum size the root is itself a random element, so it may be a single self-closing
  // tag.
  if (min_size == 0) {
    g.Element(out, 1, path, 2);
    g.Trailer(out);
    return out;
  }
  // A root whose children are added until the text is long enough.
  out += "<Root>";
  // Keeps the generated elements from being named Root as well.
  path.push_back("Root");
  // The 7 is the length of the closing tag still to come. The loop stops once text and tag reach
  // the minimum, so the result may run past it by the last element added. If the opening already
  // suffices, the root stays empty.
  while (out.size() + 7 < min_size) {
    g.Filler(out);
    g.Element(out, 2, path, 2);
  }
  out += "</Root>\n";
  return out;
}

}  // namespace orv::testing
