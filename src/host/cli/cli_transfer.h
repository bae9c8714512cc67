#pragma once
// `vekpaint send FILE` and `vekpaint receive OUT`: the program itself, run
// headless, beams a picture to the phone as its G or O key does, or waits
// for what the phone beams. Virtual time with the simulated phone, real time
// with a real line.
#include <functional>
#include <string>
#include <vector>

#include "host/session.h"
#include "line/phone_control.h"

namespace host {

// Exit statuses of the two commands.
inline constexpr int EXIT_TRANSFER_DONE = 0;
inline constexpr int EXIT_TRANSFER_FAILED = 1;  // the exchange failed; the status line's text on stderr
// 2 (EXIT_COMMAND_FAILED): bad command line, FILE unreadable, OUT not writable.

// What the simulated phone does in a receive: by default, a second after the
// start, it beams phone.ngg from the directory vekpaint was started in, or a
// test picture.
using PhoneAction = std::function<void(line::PhoneControl& phone)>;

// The arguments after "send" / "receive"; `entry` is the program's.
int run_send(const std::vector<std::string>& args, EntryFunction entry, const LineFactory& make_line);
int run_receive(const std::vector<std::string>& args, EntryFunction entry, const LineFactory& make_line,
                const PhoneAction& phone_action = {});

std::string send_usage();
std::string receive_usage();

}  // namespace host
