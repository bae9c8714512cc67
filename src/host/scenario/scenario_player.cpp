/*
 * Puts the scenario's events on the machine's scheduler and carries out each one when its time
 * comes, acting on the keyboard, mouse, screen or phone. schedule() has to run before the program
 * starts and finish() after it has ended. Commands that fail in between are printed and collected
 * by fail(), and the run goes on. played_ links the two ends: it counts the events begun, and
 * finish() uses it as the index of the first one that never ran, which holds as long as events run
 * in list order.
 */
#include "host/scenario/scenario_player.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "host/cli/picture_files.h"
#include "host/key_names.h"

namespace host {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `path` with its extension replaced by `extension` (".ngg", ".nol"), in upper
// case when the old extension was.
std::string with_extension(const std::string& path, const std::string& extension) {
  std::filesystem::path p(path);
  std::string old = p.extension().string();
  // An extension counts as upper case when it has no lower-case letter: with ".ngg", "A.NOL"
  // becomes "A.NGG" but "a.Nol" becomes "a.ngg". A path without an extension gets the new one as
  // given.
  bool upper = !old.empty();
  for (char c : old)
    if (std::islower(static_cast<unsigned char>(c))) upper = false;
  std::string ext = extension;
  if (upper)
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  p.replace_extension(ext);
  return p.string();
}

bool is_output(Action action) {
  return action == Action::Snapshot || action == Action::PhoneSave || action == Action::PhoneLog;
}

}  // namespace

ScenarioPlayer::ScenarioPlayer(pc::Machine& machine, const Scenario& scenario,
                               line::PhoneControl* phone)
    : machine_(machine), scenario_(scenario), phone_(phone) {}

void ScenarioPlayer::schedule() {
  // The callbacks keep references into scenario_.events, so that list must stay alive and
  // unchanged until the run is over.
  for (const ScenarioEvent& event : scenario_.events)
    machine_.scheduler.at(event.at, [this, &event] {
      // Counted before play(), so a command that fails is not reported again by finish() as never
      // run.
      ++played_;
      play(event);
      machine_.activity();
    });
  // With the script ending at 10 s, ESC comes at 11, 12, 13, 14 and 15 s, and the stop below at 16
  // s.
  for (int i = 1; i <= END_ESC_PRESSES; ++i)
    machine_.scheduler.at(scenario_.end + i * END_ESC_INTERVAL, [this] {
      machine_.keyboard.push(KEY_ESC);
      machine_.activity();
    });
  machine_.scheduler.at(scenario_.end + (END_ESC_PRESSES + 1) * END_ESC_INTERVAL, [this] {
    std::string where = scenario_.name.empty() ? "" : scenario_.name + ": ";
    throw pc::MachineHalt{where + "the program did not end after the scenario and " +
                          std::to_string(END_ESC_PRESSES) + " presses of ESC"};
  });
}

void ScenarioPlayer::fail(const ScenarioEvent& event, const std::string& what) {
  std::string message = scenario_.name + ":" + std::to_string(event.line) + ": " + what;
  std::fprintf(stderr, "vekpaint: %s\n", message.c_str());
  // Moved only after printing, as the move may leave the string empty.
  failures_.push_back(std::move(message));
}

void ScenarioPlayer::play(const ScenarioEvent& event) {
  pc::MouseDriver& mouse = machine_.mouse;
  std::string error;
  switch (event.action) {
    case Action::Key:
      if (!machine_.keyboard.push(event.key_word)) {
        char word[8];
        std::snprintf(word, sizeof word, "0x%04X", event.key_word);
        fail(event, std::string("the keyboard buffer is full; key ") + word + " was lost");
      }
      break;
    case Action::MouseMove:
      mouse.set(event.x, event.y, mouse.buttons);
      break;
    case Action::Press:
      // The buttons are a bit mask: with 1 held, pressing 2 gives 3, and releasing 1 then leaves
      // 2. The position is passed back unchanged.
      mouse.set(mouse.x, mouse.y, static_cast<std::uint16_t>(mouse.buttons | event.button));
      break;
    case Action::Release:
      mouse.set(mouse.x, mouse.y, static_cast<std::uint16_t>(mouse.buttons & ~event.button));
      break;
    case Action::Snapshot: {
      std::vector<std::uint8_t> png;
      if (!pc::screen_png(machine_.vga, png)) {
        fail(event, "snapshot: cannot write '" + event.path + "'");
      } else if (!write_file(event.path, png, error)) {
        fail(event, "snapshot: " + error);
      }
      break;
    }
    // phone_ is used unchecked from here on, because run_session() refuses a scenario with phone
    // commands when the line has no phone.
    case Action::PhoneReception:
      phone_->reception(event.on);
      break;
    case Action::PhoneSendPicture:
      phone_->send_group_graphic(event.picture);
      break;
    case Action::PhoneSendNameCard:
      phone_->send_name_card(event.text);
      break;
    case Action::PhoneSendNameCardUi:
      phone_->send_name_card_ui(event.text);
      break;
    case Action::PhoneSendCalendar:
      phone_->send_calendar(event.text);
      break;
    case Action::PhoneSendPrint:
      phone_->send_print(event.text);
      break;
    case Action::PhoneSave: {
      std::optional<line::PhonePicture> picture = phone_->last_picture();
      if (!picture) {
        fail(event, "phone save: the phone has received no picture");
        break;
      }
      // The NGG file is written in either case: "logo.nol" gives "logo.ngg", plus "logo.nol" if
      // the picture is an operator logo. A failed first write does not stop the second.
      bool nol_named = lower(std::filesystem::path(event.path).extension().string()) == ".nol";
      std::string ngg_path = nol_named ? with_extension(event.path, ".ngg") : event.path;
      if (!write_file(ngg_path, ngg_bytes(picture->rows), error)) fail(event, "phone save: " + error);
      if (picture->operator_logo &&
          !write_file(with_extension(event.path, ".nol"),
                      nol_bytes(picture->rows, picture->mcc, picture->mnc), error))
        fail(event, "phone save: " + error);
      break;
    }
    case Action::PhoneOptions:
      if (!phone_->configure(event.text, error)) fail(event, "phone options: " + error);
      break;
    case Action::PhoneLog: {
      std::string text;
      for (const std::string& line : phone_->log()) text += line + "\n";
      if (!write_file(event.path, std::vector<std::uint8_t>(text.begin(), text.end()), error))
        fail(event, "phone log: " + error);
      break;
    }
  }
}

void ScenarioPlayer::finish() {
  if (played_ >= scenario_.events.size()) return;
  const ScenarioEvent& first = scenario_.events[played_];
  std::fprintf(stderr, "vekpaint: %s:%d: the program ended before this command\n",
               scenario_.name.c_str(), first.line);
  // With five events and played_ at 3, events 3 and 4 are looked at. Only lost outputs become
  // failures; an unplayed key press or mouse move does not change the exit status.
  for (std::size_t i = played_; i < scenario_.events.size(); ++i) {
    const ScenarioEvent& event = scenario_.events[i];
    if (is_output(event.action))
      failures_.push_back(scenario_.name + ":" + std::to_string(event.line) +
                          ": the program ended before this output was written");
  }
}

}  // namespace host
