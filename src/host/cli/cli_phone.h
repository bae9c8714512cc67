#pragma once
// `vekpaint phone [MODEL][,OPTIONS] --pty | --tty PATH`: the simulated phone in
// a process of its own (line/phone/phone_station.h), the outside station for
// the program on a real line, or, on a real serial port, a second PC that
// stands in for a phone.
//
// It prints the path the program is to open on one line of standard output,
// then runs until SIGINT or SIGTERM, a `quit` on standard input, or until it
// has done `--count N` exchanges. Its log (standard error, or `--log FILE`)
// says what it received and sent, and when. On standard input it takes, one
// a line:
//
//   send FILE        beam the picture in FILE (.ngg .nol .bmp .png, BANK:A)
//                    as a group graphic
//   options OPTIONS  follow other phone options from now on
//   quit             end
//
// `--send FILE` beams one at the start; `--save DIR` writes every picture
// the phone stores into DIR as phone-NNN.ngg (an operator logo as .nol).
#include <string>
#include <vector>

namespace host {

// The arguments after "phone". 0 when it ended as asked, 1 when the line was
// lost, 2 for a bad command line or a line that cannot be had.
int run_phone(const std::vector<std::string>& args);

std::string phone_usage();

}  // namespace host
