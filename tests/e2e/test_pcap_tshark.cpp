// The pcap trace of a whole send to the simulated phone and a whole receive
// from it, read back by Wireshark's tshark: every frame is dissected (IrLAP
// discovery, connection and its parameters, IrLMP, IAS) and none is malformed.
// Skipped where tshark is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "host/cli/picture_files.h"
#include "line/trace/pcap_tap.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t KEY_G = 0x2247;

// Output and exit status of a shell command.
struct Ran {
  int status = -1;
  std::string out;
};

Ran run_command(const std::string& command) {
  Ran ran;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return ran;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) ran.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

bool have_tshark() { return run_command("command -v tshark >/dev/null 2>&1").status == 0; }

// `p` as one word of a shell command.
std::string shell_word(const fs::path& p) {
  std::string word = "'";
  for (char c : p.string()) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vek-pcap-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// tshark's detail view cut into its frames.
std::vector<std::string> dissected_frames(const fs::path& pcap, std::string& errors) {
  const Ran ran = run_command("tshark -r " + shell_word(pcap) + " -V 2>" + shell_word(pcap.string() + ".err"));
  std::ifstream err(pcap.string() + ".err");
  std::string line;
  while (std::getline(err, line)) {
    if (line.find("Running as user") == std::string::npos) errors += line + "\n";
  }
  if (ran.status != 0) errors += "tshark exit status " + std::to_string(ran.status) + "\n";
  std::vector<std::string> frames;
  std::istringstream in(ran.out);
  while (std::getline(in, line)) {
    if (line.rfind("Frame ", 0) == 0 && line.find(" bytes on wire") != std::string::npos) {
      frames.emplace_back();
    }
    if (!frames.empty()) frames.back() += line + "\n";
  }
  return frames;
}

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Every frame is IrLAP, every I frame carries IrLMP, nothing is malformed or
// flagged; the trace holds both exchanges' discovery, connection with its
// parameters, IrLMP connects and IAS query and answer.
void expect_whole_exchanges_dissected(const fs::path& pcap, std::uint64_t frames_written) {
  std::string errors;
  const std::vector<std::string> frames = dissected_frames(pcap, errors);
  EXPECT_EQ(errors, "");
  if (frames_written) {
    EXPECT_EQ(frames.size(), frames_written);
  }
  int discovery_answers = 0, snrm = 0, ua_with_parameters = 0, lmp_connect = 0, lmp_confirm = 0,
      ias_query = 0, ias_answer = 0, data = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string& f = frames[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1) + "\n" + f);
    EXPECT_TRUE(has(f, "IrDA Link Access Protocol"));
    EXPECT_FALSE(has(f, "Malformed"));
    EXPECT_FALSE(has(f, "Expert Info"));
    EXPECT_FALSE(has(f, "Unknown"));
    const bool xid = has(f, "func=XID");
    if (xid) {
      EXPECT_TRUE(has(f, "Format Identifier") && has(f, "Discovery Flags"));
    }
    if (xid && has(f, "Device Nickname:")) ++discovery_answers;
    if (has(f, "func=SNRM")) {
      ++snrm;
      EXPECT_TRUE(has(f, "Connection Address") && has(f, "Negotiation Parameter: Baud Rate") &&
                  has(f, "Negotiation Parameter: Data Size"));
    }
    if (has(f, "func=UA") && has(f, "Negotiation Parameter: Baud Rate")) ++ua_with_parameters;
    if (has(f, "Control field: I")) {
      EXPECT_TRUE(has(f, "IrDA Link Management Protocol"));
      lmp_connect += has(f, "Opcode: Connect Command");
      lmp_confirm += has(f, "Opcode: Connect Confirm");
      if (has(f, "Information Access Protocol")) {
        ias_query += has(f, "Class Name:");
        ias_answer += has(f, "Return: Success");
      }
      data += has(f, "IrCOMM Protocol") && has(f, "Data (");
    }
  }
  // The PC's final discovery frame and the phone's answer when the PC sends;
  // the phone's final frame and the PC's answer when the phone sends.
  EXPECT_GE(discovery_answers, 4);
  EXPECT_EQ(snrm, 2);
  EXPECT_EQ(ua_with_parameters, 2);
  EXPECT_GE(lmp_connect, 4);
  EXPECT_GE(lmp_confirm, 4);
  EXPECT_EQ(ias_query, 2);
  EXPECT_EQ(ias_answer, 2);
  EXPECT_GE(data, 6) << "three data frames each way";
}

std::array<std::uint8_t, 126> test_rows() {
  std::array<std::uint8_t, 126> rows{};
  for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = static_cast<std::uint8_t>(k * 29 + 3);
  return rows;
}

TEST(PcapTrace, WholeSendAndReceiveAreDissectedByTshark) {
  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed (apt-get install tshark): the trace is not checked";
  TempDir dir;
  const fs::path pcap = dir.path() / "exchange.pcap";
  std::uint64_t written = 0;
  {
    e2e::ProgramRun run("phone:6110");
    std::string error;
    auto trace = line::PcapTrace::open(run.machine(), pcap.string(), error);
    ASSERT_TRUE(trace) << error;
    run.start();
    // The PC sends the picture as a group graphic.
    run.machine().keyboard.push(KEY_G);
    ASSERT_TRUE(run.run_until([&] { return run.phone().last_picture().has_value() && app.initiator_active == 0; }));
    run.run_for(pc::kSecond);
    // The phone sends one back.
    run.phone().send_group_graphic(test_rows());
    ASSERT_TRUE(run.run_until([] { return app.content_kind == CONTENT_GROUP_GRAPHIC; }));
    run.run_for(2 * pc::kSecond);
    EXPECT_TRUE(run.phone().errors().empty()) << run.phone().errors().front();
    EXPECT_EQ(trace->broken(), 0u);
    written = trace->frames();
  }
  expect_whole_exchanges_dissected(pcap, written);
}

// The same through the vekpaint binary's --pcap option and a scenario.
TEST(PcapTrace, VekpaintPcapOptionTracesAScenario) {
  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed (apt-get install tshark): the trace is not checked";
  const fs::path binary = fs::path(VEK_BINARY_DIR) / "vekpaint";
  if (!fs::exists(binary)) GTEST_SKIP() << binary << " is not built";
  if (!has(run_command(shell_word(binary) + " --help 2>&1").out, "--pcap"))
    GTEST_SKIP() << "this vekpaint has no --pcap option";
  TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directory(data);
  fs::copy_file(fs::path(VEK_SOURCE_DIR) / "data" / "VEK.14", data / "VEK.14");
  const std::vector<std::uint8_t> ngg = host::ngg_bytes(test_rows());
  std::ofstream(dir.path() / "back.ngg", std::ios::binary)
      .write(reinterpret_cast<const char*>(ngg.data()), static_cast<std::streamsize>(ngg.size()));
  std::ofstream(dir.path() / "script.txt") << "phone receive\n"
                                              "wait 1\n"
                                              "key G\n"
                                              "wait 5\n"
                                              "phone send group-graphic " << (dir.path() / "back.ngg").string() << "\n"
                                              "wait 5\n";
  const fs::path pcap = dir.path() / "run.pcap";
  const Ran ran = run_command(shell_word(binary) + " --headless --line phone:6110 --data " + shell_word(data) +
                              " --script " + shell_word(dir.path() / "script.txt") + " --pcap " + shell_word(pcap) +
                              " 2>&1");
  ASSERT_EQ(ran.status, 0) << ran.out;
  expect_whole_exchanges_dissected(pcap, 0);
}

}  // namespace
