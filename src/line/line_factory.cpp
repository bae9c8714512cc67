// Builds what hangs on the serial port from a --line description.
//
// The host does not know which COM port the program's configuration selects,
// so the devices hang on every port present: a SIR transceiver on each (one
// whose DTR and RTS are off is dark and deaf), all on one IR medium; or, for a
// host tty, one bridge that follows the port that last raised DTR or RTS.
#include <memory>
#include <string>
#include <vector>

#include "line/ir_medium.h"
#include "line/line_factory.h"
#include "line/peer/peer_link.h"
#include "line/phone/sim_phone.h"
#include "line/serial/dongle_kinds.h"
#include "line/serial/tty_bridge.h"
#include "line/sir_transceiver.h"
#include "line/usb/usb_line.h"

namespace line {

namespace {

constexpr int kPorts = 4;

class PortLine : public Line {
 public:
  explicit PortLine(pc::Machine& machine) : machine_(machine) {}
  ~PortLine() override {
    for (int i : attached_) machine_.attach_serial(i, nullptr);
  }
  PhoneControl* phone() override { return phone_.get(); }
  bool needs_real_time() const override { return real_time_; }
  std::string describe() const override {
    if (tty_) return tty_->describe();
    if (peer_) return peer_->describe();
    return description_;
  }
  Notice notice() const override {
    if (tty_) return {tty_->notice_serial(), tty_->notice_text()};
    if (peer_) return {peer_->notice_serial(), peer_->notice()};
    return {};
  }

  void attach(int com_index, pc::SerialDevice& device) {
    machine_.attach_serial(com_index, &device);
    attached_.push_back(com_index);
  }
  // One transceiver on every port present.
  template <class Make>
  void add_transceivers(Make make) {
    for (int i = 0; i < kPorts; ++i) {
      if (!machine_.uart(i)) continue;
      transceivers_.push_back(make());
      attach(i, *transceivers_.back());
    }
  }

  pc::Machine& machine_;
  // Declared first, so it outlives everything that joined it.
  IrMedium medium_;
  std::unique_ptr<PeerLink> peer_;
  std::unique_ptr<TtyBridge> tty_;
  std::vector<std::unique_ptr<SirTransceiver>> transceivers_;
  std::unique_ptr<PhoneControl> phone_;
  std::vector<int> attached_;
  bool real_time_ = false;
  std::string description_;
};

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool line_needs_real_time(const std::string& desc) {
  return starts_with(desc, "tty:") || starts_with(desc, "peer:") || desc == "peer" || desc == "usb" ||
         starts_with(desc, "usb:");
}

std::unique_ptr<Line> make_line(pc::Machine& machine, const std::string& desc, std::string& error) {
  auto result = std::make_unique<PortLine>(machine);
  PortLine& l = *result;
  if (desc == "none") return result;

  if (desc == "phone" || starts_with(desc, "phone:")) {
    // phone[:MODEL][,OPTIONS] (line/phone_options.h)
    const std::string rest = desc == "phone" ? "6110" : desc.substr(6);
    const std::size_t comma = rest.find(',');
    const std::string model = comma == std::string::npos ? rest : rest.substr(0, comma);
    const std::string options = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    l.add_transceivers([&] { return std::make_unique<SirTransceiver>(machine, l.medium_); });
    l.phone_ = make_sim_phone(machine, l.medium_, model.empty() ? "6110" : model);
    if (!l.phone_) {
      error = "unknown phone model \"" + model + "\" (6110, 6150, 8810, 8210 or 8850)";
      return nullptr;
    }
    l.description_ = "simulated Nokia " + l.phone_->model();
    if (!options.empty() && !l.phone_->configure(options, error)) return nullptr;
    return result;
  }

  if (starts_with(desc, "tty:")) {
    // tty:PATH[,dongle=KIND]
    TtyBridge::Settings settings;
    settings.path = desc.substr(4);
    if (const std::size_t comma = settings.path.rfind(",dongle="); comma != std::string::npos) {
      const std::string kind = settings.path.substr(comma + 8);
      settings.path.resize(comma);
      settings.dongle = find_dongle(kind);
      if (!settings.dongle) {
        error = "unknown dongle \"" + kind + "\" (" + dongle_names() + ")";
        return nullptr;
      }
    }
    if (settings.path.empty()) {
      error = "tty: needs the path of a serial port, e.g. tty:/dev/ttyUSB0 or tty:/dev/ttyUSB0,dongle=actisys";
      return nullptr;
    }
    l.tty_ = TtyBridge::open(machine, std::move(settings), error);
    if (!l.tty_) return nullptr;
    for (int i = 0; i < kPorts; ++i) {
      if (machine.uart(i)) l.attach(i, l.tty_->port(i));
    }
    l.real_time_ = true;
    return result;
  }

  if (desc == "peer" || starts_with(desc, "peer:")) {
    // Without a path, the socket in the user's own runtime directory.
    const std::string path = desc == "peer" ? PeerLink::default_path(error) : desc.substr(5);
    if (path.empty()) {
      if (error.empty()) error = "peer: needs the path of a socket, e.g. peer:/tmp/vekpaint.ir (or plain peer)";
      return nullptr;
    }
    l.peer_ = PeerLink::open(machine, l.medium_, path, error);
    if (!l.peer_) return nullptr;
    PeerLink& link = *l.peer_;
    l.add_transceivers([&] { return std::make_unique<PeerTransceiver>(machine, l.medium_, link); });
    l.real_time_ = true;
    return result;
  }

  if (desc == "usb" || starts_with(desc, "usb:")) return make_usb_line(machine, desc, nullptr, error);

  error = "unknown serial line \"" + desc + "\": use none, phone[:MODEL][,OPTIONS], tty:PATH[,dongle=KIND], peer[:PATH] or "
          "usb[:VID:PID]";
  return nullptr;
}

}  // namespace line
