/*
 * Builds the manual page as roff source from the plain --help texts. Each text is read line by
 * line, and its indentation and blank runs alone decide what is synopsis, option or paragraph. The
 * main usage fills the synopsis and options sections, then each command's text goes through the
 * same conversion into a subsection of its own. Text is escaped as it is converted, so the pieces
 * are joined without escaping them again.
 */
#include "host/man_page.h"

#include <sstream>
#include <string_view>

namespace host {
namespace {

// Text as roff takes it: backslashes and minus signs escaped, a line never
// starting with a control character.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Roff takes a line starting with a dot or an apostrophe as a request; the zero-width \& in
  // front makes it text. Only the front of `text` is looked at, so callers pass one line at a
  // time.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::size_t indent_of(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

// The result points into `line` and must not outlive it.
std::string_view trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

// One --help text as man macros: the synopsis into `synopsis`, the rest
// (options and paragraphs) into `body`.
void convert_usage(const std::string& usage, std::string& synopsis, std::string& body) {
  std::istringstream in(usage);
  std::string line, previous;
  enum class In { Nothing, Usage, Option, Paragraph } state = In::Nothing;
  std::size_t column = 0;  // where the current option's description starts
  std::size_t previous_indent = 0;
  while (std::getline(in, line)) {
    const std::size_t indent = indent_of(line);
    if (trimmed(line).empty()) {
      // The state falls back to Nothing, so several empty lines in a row give one .PP, and one
      // after the synopsis gives none.
      if (state == In::Paragraph || state == In::Option) body += ".PP\n";
      state = In::Nothing;
      continue;
    }
    if (line.rfind("usage: ", 0) == 0) {
      synopsis += escape(trimmed(line.substr(7))) + "\n";
      state = In::Usage;
      continue;
    }
    // Tested before the options, or a further synopsis line indented by two blanks could be taken
    // for an option.
    if (state == In::Usage && indent > 0) {
      synopsis += escape(trimmed(line)) + "\n";
      continue;
    }
    // The term ends at the first double blank: in "  --at X,Y" followed by 13 blanks, the gap is
    // at 10 and the description's column is 23.
    const std::size_t gap = indent == 2 ? line.find("  ", 2) : std::string::npos;
    if (gap != std::string::npos) {
      // "  TERM   description"
      const std::size_t text = line.find_first_not_of(' ', gap);
      column = text;
      body += ".TP\n\\fB" + escape(line.substr(2, gap - 2)) + "\\fR\n";
      body += escape(trimmed(line.substr(text))) + "\n";
      state = In::Option;
      previous = line;
      previous_indent = indent;
      continue;
    }
    if (state == In::Option && indent > 2) {
      // A line of its own after a colon, for an item of a list (a word, two
      // blanks, its text), and back at the column after a deeper line.
      const std::string_view text = trimmed(line);
      // With the column at 23, a line at 25 runs on from the one before, and the next line at 23
      // gets a break. `previous` is never blank here, so back() has a character to look at.
      const bool item = indent <= column && (text.find("  ") != std::string_view::npos ||
                                             previous_indent > column || trimmed(previous).back() == ':');
      if (item) body += ".br\n";
      body += escape(text) + "\n";
      previous = line;
      previous_indent = indent;
      continue;
    }
    // After an option, .PP ends the hanging indent that .TP began; further lines of the same
    // paragraph are filled together.
    if (state != In::Paragraph) body += state == In::Option ? ".PP\n" : "";
    body += escape(trimmed(line)) + "\n";
    state = In::Paragraph;
  }
}

}  // namespace

std::string man_page(const std::string& version, const std::string& usage, const std::vector<ManCommand>& commands) {
  std::string synopsis, options;
  convert_usage(usage, synopsis, options);
  std::string page;
  page += ".\\\" The manual page of vekpaint, made by vekpaint --man from its --help texts.\n";
  page += ".TH VEKPAINT 1 \"\" \"vekpaint " + escape(version) + "\" \"User Commands\"\n";
  page += ".SH NAME\nvekpaint \\- draw Nokia caller group graphics and operator logos and beam them over infrared\n";
  // .nf keeps the synopsis line for line, where roff would otherwise fill it into one block.
  page += ".SH SYNOPSIS\n.nf\n" + synopsis + ".fi\n";
  // Written here as roff source, not passed through escape, so a backslash or a leading dot added
  // to it would take effect.
  page += ".SH DESCRIPTION\n"
          "Vekpaint edits the 72 by 14 pixel one-bit pictures that Nokia 6110, 6150, 8810, 8210 and 8850\n"
          "phones use as caller group graphics and operator logos, keeps them in picture banks, imports\n"
          "text bitmaps and BMP files, and beams them to and from the phone over IrDA infrared: a\n"
          "re-creation of a DOS program, run on a small PC of its own in a window or headless, with a\n"
          "simulated phone, a serial or USB infrared adapter, or another copy of vekpaint on its serial\n"
          "port.\n";
  page += ".SH OPTIONS\n" + options;
  if (!commands.empty()) page += ".SH COMMANDS\n";
  for (const ManCommand& command : commands) {
    // Fresh strings for each command, because convert_usage appends to what it is given.
    std::string command_synopsis, command_body;
    convert_usage(command.usage, command_synopsis, command_body);
    page += ".SS " + escape(command.name) + "\n.nf\n" + command_synopsis + ".fi\n" + command_body;
  }
  page += ".SH SEE ALSO\n"
          "README.md, installed with the program in share/doc/vekpaint, tells all of it: the window and its\n"
          "keys, scenarios, the simulated phone, dongles and USB adapters, the files.\n";
  return page;
}

}  // namespace host
