// Font names to font files, through fontconfig.
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "image/font_match.h"
#include "image/text.h"

namespace image {

namespace {

// Runs for both patterns in match() on each way out of it. unique_ptr skips the deleter for a null
// pointer, so a failed parse or match needs no care of its own.
struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// Families compare as fontconfig compares them: without case or blanks.
std::string folded(std::string_view name) {
  std::string out;
  // "DejaVu Sans" becomes "dejavusans", while "sans-serif" keeps its hyphen. The cast matters
  // because tolower is undefined for negative values, which bytes of UTF-8 names can be where char
  // is signed.
  for (const char c : name)
    if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Names that stand for a kind of font, not for a family of that name.
bool generic_family(std::string_view family) {
  // Entries are compared with a folded name, so they must be lower case and without blanks to be
  // found.
  static constexpr std::array<std::string_view, 11> kGeneric = {
      "sans", "sans-serif", "serif", "monospace", "mono", "cursive", "fantasy", "system-ui", "emoji", "math", "fangsong"};
  const std::string f = folded(family);
  return std::find(kGeneric.begin(), kGeneric.end(), f) != kGeneric.end();
}

// stat follows links, so a link to a regular file counts and a directory does not.
bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies the n-th value, since fontconfig's own string lives only as long as its pattern. A
// missing value gives an empty string, which the family loop in match() takes as the end of the
// list.
std::string string_of(FcPattern* p, const char* object, int n) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(p, object, n, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// Matches `name` (with a character set to cover, when given).
bool match(const std::string& name, std::u32string_view characters, FontFile& out, std::string& error) {
  if (!FcInit()) {
    error = "fontconfig cannot be set up";
    return false;
  }
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str())));
  if (!pattern) {
    error = "'" + name + "' is no font name fontconfig understands";
    return false;
  }
  // Read before the substitutions below, which may put other families in front of the one asked
  // for.
  const std::string wanted = string_of(pattern.get(), FC_FAMILY, 0);
  if (!characters.empty()) {
    FcCharSet* set = FcCharSetCreate();
    for (const char32_t c : characters) FcCharSetAddChar(set, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, set);
    // The pattern holds its own reference to the set, so this drops only ours.
    FcCharSetDestroy(set);
  }
  // FcFontMatch expects both substitutions done first, the configuration's rules before the
  // defaults.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const Pattern found(FcFontMatch(nullptr, pattern.get(), &result));
  const std::string file = found ? string_of(found.get(), FC_FILE, 0) : std::string();
  if (file.empty()) {
    error = "fontconfig finds no font for '" + name + "'";
    return false;
  }
  const std::string family = string_of(found.get(), FC_FAMILY, 0);
  // fontconfig answers an unknown name with its nearest font, so the family has to be compared.
  // "sans" is exempt because it resolves to a family of another name, and a name of properties
  // alone, such as ":bold", asks for no family.
  if (!wanted.empty() && !generic_family(wanted)) {
    bool same = false;
    // A font may carry several family names, for instance in different languages; one that matches
    // is enough.
    for (int i = 0; !same; ++i) {
      const std::string f = string_of(found.get(), FC_FAMILY, i);
      if (f.empty()) break;
      same = folded(f) == folded(wanted);
    }
    if (!same) {
      error = "no font named '" + wanted + "' (fontconfig would give " + family + " instead)";
      return false;
    }
  }
  int index = 0;
  FcPatternGetInteger(found.get(), FC_INDEX, 0, &index);
  out.path = file;
  out.index = index;
  out.family = family;
  return true;
}

}  // namespace

bool find_font(const std::string& name, FontFile& out, std::string& error) {
  if (name.empty()) {
    error = "no font named";
    return false;
  }
  // A slash marks a path even when nothing is there, so a mistyped path is reported and not looked
  // up as a family. Without a slash, a file in the working directory wins over a font of that
  // name.
  if (name.find('/') != std::string::npos || is_file(name)) {
    if (!is_file(name)) {
      error = "no font file " + name;
      return false;
    }
    out.path = name;
    out.index = 0;
    out.family.clear();
    return true;
  }
  return match(name, {}, out, error);
}

bool find_font_covering(const std::string& name, std::u32string_view characters, FontFile& out, std::string& error) {
  return match(name, characters, out, error);
}

}  // namespace image
