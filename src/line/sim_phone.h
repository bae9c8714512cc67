#pragma once
// The simulated phone: a Nokia 6110, 6150, 8810, 8210 or 8850 on the IR
// medium, a real IrLAP/IrLMP/IAS peer for the frames these phones use.
#include <memory>
#include <string>

#include "line/ir_medium.h"
#include "line/phone_control.h"
#include "pc/machine.h"

namespace line {

// A phone of `model` ("6110", "6150", "8810", "8210" or "8850") that joins
// `medium` and runs on `machine`'s timeline. nullptr for an unknown model.
std::unique_ptr<PhoneControl> make_sim_phone(pc::Machine& machine, IrMedium& medium,
                                             const std::string& model);

}  // namespace line
