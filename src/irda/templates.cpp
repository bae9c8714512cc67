// The canned frames. Each holds its BOFs, address, control, information
// field, FCS place and EOF. Bytes that are filled in at send time (addresses,
// control bytes of I-frames, slot numbers, LSAPs, picture) are stored as 00
// unless a stored value is part of the frame's meaning; the stored FCS of
// every frame but XID_DISCOVERY_FINAL is 00 00, since it is computed anew for
// each send.
#include "irda/templates.h"

#include <cstddef>

namespace {

// A frame of exactly N bytes: a miscounted template does not compile.
template <std::size_t N, typename... Bytes>
constexpr std::array<std::uint8_t, N> frame(Bytes... bytes) {
  static_assert(sizeof...(Bytes) == N, "template length");
  return {static_cast<std::uint8_t>(bytes)...};
}

}  // namespace

// The eleven BOFs of a frame sent while unconnected at 9600 bit/s.
#define BOFS_11 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0

#define RESPONDER_ADDRESS_BYTES 0x56, 0x4B, 0x53, 0x00
#define INITIATOR_ADDRESS_BYTES 0x00, 0x00, 0x4C, 0x1B
// "Vekstation" and "Nokia 6100"
#define RESPONDER_NICKNAME_BYTES 0x56, 0x65, 0x6B, 0x73, 0x74, 0x61, 0x74, 0x69, 0x6F, 0x6E
#define INITIATOR_NICKNAME_BYTES 0x4E, 0x6F, 0x6B, 0x69, 0x61, 0x20, 0x36, 0x31, 0x30, 0x30

// Baud rates 9600..115200, turnaround 500/250/100 ms, 64-byte data, window 1,
// additional BOFs 12/5/3/2/1/0, minimum turnaround 10/5 ms, disconnect
// threshold 3..40 s. Offered as they stand.
#define NEGOTIATION_BYTES                                                                  \
  0x01, 0x01, 0x3E, 0x82, 0x01, 0x07, 0x83, 0x01, 0x01, 0x84, 0x01, 0x01, 0x85, 0x01, 0xFC, \
      0x86, 0x01, 0x03, 0x08, 0x01, 0xFF

#define ZEROS_4 0x00, 0x00, 0x00, 0x00
#define ZEROS_6 ZEROS_4, 0x00, 0x00
#define ZEROS_12 ZEROS_6, ZEROS_6
#define ZEROS_48 ZEROS_12, ZEROS_12, ZEROS_12, ZEROS_12
#define ZEROS_42 ZEROS_12, ZEROS_12, ZEROS_12, ZEROS_6
#define ZEROS_60 ZEROS_48, ZEROS_12

const std::array<std::uint8_t, 21> NEGOTIATION_PARAMETERS = frame<21>(NEGOTIATION_BYTES);

// ---- responder role --------------------------------------------------------

const std::array<std::uint8_t, 41> XID_ANSWER = frame<41>(
    BOFS_11,
    0xFE,                     // broadcast address, response
    0xBF,                     // XID response, F bit
    0x01,                     // format: discovery
    RESPONDER_ADDRESS_BYTES,  // source device address
    ZEROS_4,                  // destination: the discovering phone (set at send)
    0x01,                     // 6 slots
    0x00,                     // slot number (set at send)
    0x00,                     // version
    0x05,                     // service hints: PnP, computer
    0x00,                     // character set: ASCII
    RESPONDER_NICKNAME_BYTES,
    0x00,
    0x00, 0x00,  // FCS over offsets 11-37
    0xC1
);

const std::array<std::uint8_t, 45> UA_CONNECT = frame<45>(
    BOFS_11,
    0x00,  // connection address of the SNRM (set at send)
    0x73,  // UA, F bit
    RESPONDER_ADDRESS_BYTES,
    ZEROS_4,  // destination: the phone (set at send)
    NEGOTIATION_BYTES,
    0x00, 0x00,  // FCS over offsets 11-41
    0xC1
);

const std::array<std::uint8_t, 14> UA_DISCONNECT = frame<14>(
    0xC0,
    0x00,  // connection address, response (set at send)
    0x73,  // UA, F bit
    RESPONDER_ADDRESS_BYTES,
    ZEROS_4,     // destination: the phone (set at send)
    0x00, 0x00,  // FCS over offsets 1-10
    0xC1
);

// Address and control set at send; FCS over offsets 1-2.
const Frame6 RR_FRAME = frame<6>(0xC0, 0x00, 0x11, 0x00, 0x00, 0xC1);
const Frame6 RD_FRAME = frame<6>(0xC0, 0x00, 0x53, 0x00, 0x00, 0xC1);

// Connect confirm from the IAS server (SLSAP 0) to LSAP 3.
const std::array<std::uint8_t, 10> LM_CONNECT_CONFIRM_IAS = frame<10>(
    0xC0, 0x00, 0x00, 0x83, 0x00, 0x81, 0x00, 0x00, 0x00, 0xC1
);

// GetValueByClass answer: success, one entry, object 1, integer LSAP 2.
const std::array<std::uint8_t, 19> IAS_ANSWER = frame<19>(
    0xC0, 0x00, 0x00,              // BOF, address, control
    0x03, 0x00,                    // data PDU to LSAP 3 from the IAS server
    0x84,                          // last frame, GetValueByClass
    0x00,                          // success
    0x00, 0x01,                    // one list entry
    0x00, 0x01,                    // object identifier 1
    0x01,                          // integer
    0x00, 0x00, 0x00, 0x02,        // LSAP 2
    0x00, 0x00,                    // FCS over offsets 1-15
    0xC1
);

// Connect confirm from the PC's LSAP 2; the DLSAP byte is set at send.
const std::array<std::uint8_t, 10> LM_CONNECT_CONFIRM_DATA = frame<10>(
    0xC0, 0x00, 0x00, 0x80, 0x02, 0x81, 0x00, 0x00, 0x00, 0xC1
);

// ---- initiator role --------------------------------------------------------

const std::array<std::uint8_t, 28> XID_DISCOVERY_SLOT = frame<28>(
    BOFS_11,
    0xFF,  // broadcast address, command
    0x3F,  // XID command, P bit
    0x01,  // format: discovery
    INITIATOR_ADDRESS_BYTES,
    0xFF, 0xFF, 0xFF, 0xFF,  // all devices
    0x01,                    // 6 slots
    0x00,                    // slot number (set at send)
    0x00,                    // version
    0x00, 0x00,              // FCS over offsets 11-24
    0xC1
);

const std::array<std::uint8_t, 42> XID_DISCOVERY_FINAL = frame<42>(
    BOFS_11,
    0xFF, 0x3F, 0x01,
    INITIATOR_ADDRESS_BYTES,
    0xFF, 0xFF, 0xFF, 0xFF,
    0x01,
    0xFF,  // final slot
    0x00,  // version
    0x81,  // hints: PnP, extension
    0x01,  // hints: telephony
    0x00,  // character set: ASCII
    INITIATOR_NICKNAME_BYTES,
    0x00,
    0xF6, 0x6A,  // FCS over offsets 11-38
    0xC1
);

const std::array<std::uint8_t, 46> SNRM_REQUEST = frame<46>(
    BOFS_11,
    0xFF,     // broadcast address, command
    0x93,     // SNRM, P bit
    ZEROS_4,  // source: the address the phone answered to (set at send)
    ZEROS_4,  // destination: the phone (set at send)
    0x00,     // new connection address (set at send)
    NEGOTIATION_BYTES,
    0x00, 0x00,  // FCS over offsets 11-42
    0xC1
);

// Connect request from LSAP 3 to the phone's IAS server.
const std::array<std::uint8_t, 10> LM_CONNECT_IAS = frame<10>(
    0xC0, 0x00, 0x00, 0x80, 0x03, 0x01, 0x00, 0x00, 0x00, 0xC1
);

// GetValueByClass "IrLPT" "IrDA:IrLMP:LsapSel".
const std::array<std::uint8_t, 34> IAS_QUERY = frame<34>(
    0xC0, 0x00, 0x00,  // BOF, address, control
    0x00, 0x03,        // data PDU to the IAS server from LSAP 3
    0x84,              // last frame, GetValueByClass
    0x05, 'I', 'r', 'L', 'P', 'T',
    0x12, 'I', 'r', 'D', 'A', ':', 'I', 'r', 'L', 'M', 'P', ':', 'L', 's', 'a', 'p', 'S', 'e', 'l',
    0x00, 0x00,  // FCS over offsets 1-30
    0xC1
);

// Connect request to the phone's data LSAP (LSAPs set by phone class).
const std::array<std::uint8_t, 10> LM_CONNECT_DATA = frame<10>(
    0xC0, 0x00, 0x00, 0x82, 0x02, 0x01, 0x00, 0x00, 0x00, 0xC1
);

const Frame6 DISC_FRAME = frame<6>(0xC0, 0x00, 0x53, 0x00, 0x00, 0xC1);

namespace {

constexpr std::array<std::uint8_t, 69> STORED_DATA_FRAME_1 = frame<69>(
    0xC0, 0x00, 0x00,                                // BOF, address, control
    0x02, 0x02,                                      // DLSAP, SLSAP
    0x80,                                            // more segments follow
    0x14, 0x7F, 0x00, 0x12, 0x00, 0x9B, 0x0C, 0x0C,  // envelope header
    0x06, 0x05, 0x04, 0x15,                          // user data header
    ZEROS_48,                                        // block, network code, picture
    0x00, 0x00,                                      // FCS over offsets 1-65
    0xC1
);

constexpr std::array<std::uint8_t, 69> STORED_DATA_FRAME_2 = frame<69>(
    0xC0, 0x00, 0x00, 0x02, 0x02, 0x80,
    ZEROS_60,    // picture
    0x00, 0x00,  // FCS over offsets 1-65
    0xC1
);

constexpr std::array<std::uint8_t, 53> STORED_DATA_FRAME_3 = frame<53>(
    0xC0, 0x00, 0x00, 0x02, 0x02,
    0x00,        // last segment
    ZEROS_42,    // picture, unwritten bytes, filler
    0xDB, 0xA5,  // envelope trailer
    0x00, 0x00,  // FCS over offsets 1-49
    0xC1
);

}  // namespace

std::array<std::uint8_t, 69> DATA_FRAME_1 = STORED_DATA_FRAME_1;
std::array<std::uint8_t, 69> DATA_FRAME_2 = STORED_DATA_FRAME_2;
std::array<std::uint8_t, 53> DATA_FRAME_3 = STORED_DATA_FRAME_3;

void reset_data_frames() {
  DATA_FRAME_1 = STORED_DATA_FRAME_1;
  DATA_FRAME_2 = STORED_DATA_FRAME_2;
  DATA_FRAME_3 = STORED_DATA_FRAME_3;
}
