// The file browser over a directory of arbitrary names. The input is
//   kind  one byte: the import type (1 + kind % 4); bit 7 ends with Enter
//         rather than ESC
//   n     one byte: how many move keys follow
//   keys  n bytes, each one of Up, Down, PgUp, PgDn or a key that does nothing
//   names the rest, one name per line; a name ending in '/' is made a
//         directory, every other one a file holding its own name
// Whatever the names, every listed name is a valid 8.3 name of its own, an
// open by it reaches the file of that name, the browser gives its list back,
// and a name it returns opens.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dialogs/dialog_kit.h"
#include "dialogs/file_browser.h"
#include "files_fuzz.h"
#include "pc/dos_names.h"

namespace {

constexpr std::size_t kMaxNames = 64;
constexpr std::uint16_t kMoves[] = {KEY_WORD_UP, KEY_WORD_DOWN, KEY_WORD_PGUP, KEY_WORD_PGDN, 0x2E78};

void clear_directory() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) std::filesystem::remove_all(e.path(), ec);
}

void make_entries(const std::uint8_t* data, std::size_t size) {
  std::size_t made = 0;
  std::size_t start = 0;
  while (start <= size && made < kMaxNames) {
    const std::uint8_t* end = std::find(data + start, data + size, '\n');
    std::string name(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(end - (data + start)));
    start = static_cast<std::size_t>(end - data) + 1;
    const bool directory = !name.empty() && name.back() == '/';
    if (directory) name.pop_back();
    // Only a name of the directory itself, as the host can hold it.
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
      continue;
    }
    std::error_code ec;
    if (directory) {
      std::filesystem::create_directory(name, ec);
    } else {
      files_fuzz::write_input(name.c_str(), reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    }
    ++made;
  }
}

// The file an open by `shown` reaches holds `host`, its own name.
bool opens_as(const std::string& shown, const std::string& host) {
  const int handle = pc::dos_open(shown.c_str(), pc::kOpenRead);
  if (handle < 0) return false;
  std::string content(host.size() + 1, '\0');
  const int got = pc::dos_read(handle, content.data(), static_cast<unsigned>(content.size()));
  pc::dos_close(handle);
  return got == static_cast<int>(host.size()) && content.compare(0, host.size(), host) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("browser");
  clear_directory();
  if (size < 2) return 0;
  const std::uint8_t kind = data[0];
  const std::size_t moves = std::min<std::size_t>(data[1], size - 2);
  make_entries(data + 2 + moves, size - 2 - moves);
  auto machine = files_fuzz::start_machine();
  app.import_type = static_cast<std::int16_t>(1 + kind % 4);

  // Every listed name: 8.3, its own, and it opens the file it stands for.
  std::vector<pc::HostEntry> entries;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string host = e.path().filename().string();
    entries.push_back({host, host[0] != '.' && e.is_regular_file()});
  }
  std::set<std::string> seen;
  files_fuzz::run_or_abort([&] {
    for (const pc::ShownName& n : pc::dos_short_names(entries)) {
      char fcb[11];
      if (n.shown.size() > 12 || !pc::dos_fcb_name(n.shown.c_str(), fcb) || !seen.insert(n.shown).second) std::abort();
      if (!opens_as(n.shown, n.host)) std::abort();
    }
    pc::FindData found;
    std::size_t listed = 0;
    for (int r = pc::dos_findfirst("*.*", &found, 0); r == 0; r = pc::dos_findnext(&found)) {
      if (!seen.count(found.name)) std::abort();
      ++listed;
    }
    if (listed != seen.size()) std::abort();
  });

  pc::Nanos when = machine->clock.now();
  auto key_at = [&](std::uint16_t word) {
    when += 10 * pc::kMillisecond;
    machine->scheduler.at(when, [m = machine.get(), word] { m->keyboard.push(word); });
  };
  for (std::size_t i = 0; i < moves; ++i) key_at(kMoves[data[2 + i] % std::size(kMoves)]);
  key_at((kind & 0x80) ? KEY_WORD_ENTER : KEY_WORD_ESC);

  char chosen[13] = {};
  int result = 0;
  files_fuzz::run_or_abort([&] { result = file_browser(chosen); });
  if (machine->heap.in_use != 0) std::abort();
  if (result == 1) {
    if (std::strlen(chosen) > 12 || !seen.count(chosen)) std::abort();
    const int handle = pc::dos_open(chosen, pc::kOpenRead);
    if (handle < 0) std::abort();
    pc::dos_close(handle);
  }
  return 0;
}
