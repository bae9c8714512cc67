#pragma once
// The initiator exchange: the PC discovers the phone and sends the picture.
#include <cstdint>

inline constexpr std::uint16_t INITIATOR_LAST_STEP = 10;
inline constexpr int UA_CONNECT_MIN_LENGTH = 13;

void start_send();
int initiator_byte(std::uint8_t b);
// Called by the main loop while the PC is the initiator and no byte waits:
// repeats the SNRM, the last poll or the DISC when its answer does not come
// within the F-timer.
void initiator_idle();
void on_xid_response();
void on_ua();
void on_initiator_rr();
void on_initiator_iframe();
void initiator_script();
