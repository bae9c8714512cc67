// Short names for long ones, the way DOS under later systems showed the
// files of a FAT disk with long names.
//
// Every entry whose host name is a valid 8.3 name claims that name in upper
// case; of entries that differ only in case the first in byte order wins.
// A listed entry that claimed nothing (a long name, a name with blanks or
// several points, a character DOS names lack, a case twin) gets an alias:
//
//   basis      the name before its last point, upper case, blanks and points
//              left out, each character DOS names lack (a UTF-8 sequence
//              counts as one) made '_'; "_" when nothing is left
//   extension  the same for the text after the last point, its first three
//   alias      the basis cut so that it and "~N" fill at most 8 characters,
//              "~N", then "." and the extension when there is one; N counts
//              from 1 and skips every name already claimed or handed out
//
// "my long picture name.ngg" becomes MYLONG~1.NGG, "Logo Cat.NGG"
// LOGOCA~1.NGG and the next "logo cat.ngg" LOGOCA~2.NGG.
#include "pc/dos_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace pc {

namespace {

bool dos_name_char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

// Length of the UTF-8 sequence starting at text[i], or 1 for a byte that
// starts none; such a sequence stands for one character of the name.
std::size_t sequence_length(const std::string& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (n == 1 || lead > 0xF4 || i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// A part of a long name in short-name characters.
std::string short_part(const std::string& part) {
  std::string out;
  for (std::size_t i = 0; i < part.size();) {
    const auto c = static_cast<unsigned char>(part[i]);
    const std::size_t n = sequence_length(part, i);
    i += n;
    if (c == ' ' || c == '.') continue;
    out += dos_name_char(c) ? upper(c) : '_';
  }
  return out;
}

std::string shown_form(const char fcb[11]) {
  std::string shown(fcb, 8);
  shown.erase(shown.find_last_not_of(' ') + 1);
  std::string ext(fcb + 8, 3);
  ext.erase(ext.find_last_not_of(' ') + 1);
  if (!ext.empty()) shown += "." + ext;
  return shown;
}

}  // namespace

bool dos_fcb_name(const char* name, char out[11]) {
  std::memset(out, ' ', 11);
  const char* dot = std::strchr(name, '.');
  const std::size_t base_len = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
  if (base_len == 0 || base_len > 8) return false;
  if (dot && (std::strchr(dot + 1, '.') || std::strlen(dot + 1) == 0 || std::strlen(dot + 1) > 3)) return false;
  for (std::size_t i = 0; i < base_len; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (!dos_name_char(c)) return false;
    out[i] = upper(c);
  }
  if (dot) {
    for (std::size_t i = 0; dot[1 + i]; ++i) {
      const auto c = static_cast<unsigned char>(dot[1 + i]);
      if (!dos_name_char(c)) return false;
      out[8 + i] = upper(c);
    }
  }
  return true;
}

std::vector<ShownName> dos_short_names(std::vector<HostEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) { return a.host < b.host; });
  std::set<std::string> taken;
  std::vector<ShownName> shown;
  std::vector<const HostEntry*> unnamed;
  for (const HostEntry& e : entries) {
    char fcb[11];
    // A host name with a zero byte cannot occur; one here is not 8.3.
    const bool fits = e.host.find('\0') == std::string::npos && dos_fcb_name(e.host.c_str(), fcb);
    const bool claimed = fits && taken.insert(shown_form(fcb)).second;
    if (!e.listed) continue;
    if (claimed) {
      shown.push_back({shown_form(fcb), e.host});
    } else {
      unnamed.push_back(&e);
    }
  }
  // The next number to try for each basis and extension, so a directory of
  // many similar names is named in one pass.
  std::map<std::pair<std::string, std::string>, unsigned> next_number;
  for (const HostEntry* e : unnamed) {
    const std::size_t dot = e->host.rfind('.');
    std::string basis = short_part(e->host.substr(0, dot)).substr(0, 8);
    const std::string ext = dot == std::string::npos ? "" : short_part(e->host.substr(dot + 1)).substr(0, 3);
    if (basis.empty()) basis = "_";
    unsigned& n = next_number[{basis, ext}];
    for (;;) {
      ++n;
      const std::string tail = "~" + std::to_string(n);
      if (tail.size() > 8) break;  // more twins than names of this form; not listed
      std::string alias = basis.substr(0, 8 - tail.size()) + tail;
      if (!ext.empty()) alias += "." + ext;
      if (taken.insert(alias).second) {
        shown.push_back({alias, e->host});
        break;
      }
    }
  }
  std::sort(shown.begin(), shown.end(), [](const ShownName& a, const ShownName& b) { return a.shown < b.shown; });
  return shown;
}

}  // namespace pc
