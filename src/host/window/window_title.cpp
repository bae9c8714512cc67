// The window's title: short, the useful part first. "Vekpaint — COM2:
// simulated Nokia 6110", then what happened last: what the last exchange did
// ("sent: group graphic", "phone stored operator logo 466-01", "received:
// name card", "failed: no answer"), a notice of the line ("dongle lost: ..."),
// or what a key of the window did.
//
// The exchanges are watched from outside the program, as a person watching
// its screen would: a few fields of its state record are looked at on every
// pump (which port it opened, whether it is sending, whether received content
// was just classified, whether the link time-out fired). Nothing there is
// changed, and the DOS screens stay as the program draws them.
#include <clocale>
#include <cstdio>

#include "base/app_state.h"
#include "host/window/window.h"

namespace host {
namespace {

// The link time-out of the program: 5 seconds of BIOS ticks.
constexpr double kTicksPerSecond = 18.2;
constexpr double kTimeoutSeconds = 5.0;

constexpr const char* kDash = " \u2014 ";

std::string network_code(int mcc, int mnc) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d-%02d", mcc % 1000, mnc % 100);
  return text;
}

std::string sent_what(int send_as, int mcc, int mnc) {
  return send_as == SEND_AS_OPERATOR_LOGO ? "operator logo " + network_code(mcc, mnc) : "group graphic";
}

std::string content_name(int kind) {
  switch (kind) {
    case CONTENT_GROUP_GRAPHIC: return "group graphic";
    case CONTENT_NAME_CARD: return "name card";
    case CONTENT_CALENDAR: return "calendar note";
    default: return "print data";
  }
}

}  // namespace

Window::ProgramView Window::look_at_program() {
  ProgramView v;
  v.port_open = app.port_base != 0;
  v.com = app.com_index + 1;
  v.sending = app.initiator_active != 0;
  v.link_active = v.sending || app.timer_armed != 0;
  v.content_complete = app.content_complete != 0;
  v.content_kind = app.content_kind;
  v.timed_out = (app.timeout_checked_at - app.timer_start) / kTicksPerSecond >= kTimeoutSeconds;
  v.send_as = app.send_as;
  v.mcc = app.mcc;
  v.mnc = app.mnc;
  return v;
}

void Window::set_title(const std::string& note) {
  note_ = note;
  show_title();
}

void Window::show_title() {
  std::string title = "Vekpaint";
  if (!watch_.where.empty()) title += kDash + watch_.where;
  if (!note_.empty()) title += kDash + note_;
  if (title == title_) return;
  title_ = title;
  // X11 takes a title in the locale's own encoding: under the C locale the
  // desktop would get the dash as three Latin-1 characters, or keep the old
  // title. So the title is given while the character type is UTF-8.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr || std::setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;
  SDL_SetWindowTitle(window_, title_.c_str());
  if (utf8) std::setlocale(LC_CTYPE, saved.c_str());
}

void Window::watch_exchanges() {
  ExchangeWatch& w = watch_;
  const ProgramView now = look_at_program();
  const ProgramView& before = w.last;
  std::string note;

  if (!before.sending && now.sending) {
    w.send_started = now;
    w.phone_log_start = setup_.phone != nullptr ? setup_.phone->log().size() : 0;
  }
  if (before.sending && !now.sending) {
    if (now.timed_out) {
      note = "failed: no answer";
    } else {
      note = "sent: " + sent_what(w.send_started.send_as, w.send_started.mcc, w.send_started.mnc);
      // The simulated phone tells what it did with it.
      if (setup_.phone != nullptr) {
        const std::vector<std::string> log = setup_.phone->log();
        bool stored = false;
        for (std::size_t i = w.phone_log_start; i < log.size(); ++i)
          stored = stored || log[i].find(" stored ") != std::string::npos;
        std::optional<line::PhonePicture> picture = setup_.phone->last_picture();
        if (stored && picture)
          note = "phone stored " + (picture->operator_logo ? "operator logo " + network_code(picture->mcc, picture->mnc)
                                                           : std::string("group graphic"));
      }
    }
  } else if (!now.sending && before.content_complete && !now.content_complete) {
    note = "received: " + content_name(now.content_kind);
  } else if (!now.sending && before.port_open && now.port_open && !before.timed_out && now.timed_out &&
             !now.content_complete) {
    note = "failed: no answer";
  }

  if (setup_.line != nullptr) {
    const line::Line::Notice notice = setup_.line->notice();
    if (notice.serial != w.notice_serial) {
      w.notice_serial = notice.serial;
      if (!notice.text.empty()) note = notice.text;
    }
  }

  std::string where = setup_.line != nullptr ? setup_.line->describe() : std::string();
  if (now.port_open) where = "COM" + std::to_string(now.com) + (where.empty() ? "" : ": " + where);
  w.last = now;
  if (!note.empty()) note_ = note;
  if (where != w.where || !note.empty()) {
    w.where = where;
    show_title();
  }
}

}  // namespace host
