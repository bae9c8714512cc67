#pragma once
// The responder exchange: the phone sends, the PC receives.
#include <cstdint>

inline constexpr std::uint8_t ANSWER_SLOT = 3;
inline constexpr std::uint16_t RESPONDER_LAST_STEP = 16;

int responder_byte(std::uint8_t b);
// Called by the main loop when no byte waits while the PC is not sending: on
// a connection on which nothing at all has arrived since the UA, the PC
// listens at 9600 bit/s again in time to hear the peer's SNRM once more (its
// UA was lost); the link time-out still runs.
void responder_idle();
void answer_discovery();
void answer_snrm();
void answer_disc();
void receive_ui();
void on_responder_iframe();
void on_responder_rr();
void responder_script();
