#pragma once
// The responder exchange: the phone sends, the PC receives.
#include <cstdint>

inline constexpr std::uint8_t ANSWER_SLOT = 3;
inline constexpr std::uint16_t RESPONDER_LAST_STEP = 16;

int responder_byte(std::uint8_t b);
void answer_discovery();
void answer_snrm();
void answer_disc();
void receive_ui();
void on_responder_iframe();
void on_responder_rr();
void responder_script();
