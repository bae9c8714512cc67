// The window's bell: a short square tone through SDL's audio.
//
// Audio is opened only where there is something to play on: an audio driver
// named in SDL_AUDIODRIVER, a PulseAudio or PipeWire server, or an ALSA
// playback device. Without one, SDL's ALSA back end would print a screenful
// of ALSA's own error lines while it looks for a device; the window skips
// that and the bell is silent. Audio is opened once the program first waits
// after its first screen, so it costs the start nothing, or at the first bell
// if that comes earlier. --quiet keeps the bell silent and opens nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/window/window.h"

namespace host {
namespace {

constexpr int kBellHz = 880;
constexpr int kBellMilliseconds = 100;

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Whether opening audio can find a device, without asking ALSA.
bool sound_device_present() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver != nullptr && *driver != '\0') return true;
  const char* pulse = std::getenv("PULSE_SERVER");
  if (pulse != nullptr && *pulse != '\0') return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string dir = runtime;
    if (exists(dir + "/pulse/native") || exists(dir + "/pipewire-0")) return true;
  }
  // An ALSA playback device: /dev/snd/pcmC<card>D<device>p.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') return true;
  }
  return false;
}

}  // namespace

void Window::open_sound() {
  if (sound_looked_for_) return;
  sound_looked_for_ = true;
  if (setup_.quiet || !sound_device_present()) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec want{}, have{};
  want.freq = 22050;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  audio_rate_ = have.freq;
  SDL_PauseAudioDevice(audio_, 0);
}

void Window::close_sound() {
  if (audio_ == 0) return;
  SDL_CloseAudioDevice(audio_);
  audio_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Window::bell() {
  if (setup_.quiet) return;
  open_sound();
  if (audio_ == 0 || audio_rate_ <= 0) return;
  if (SDL_GetQueuedAudioSize(audio_) > 0) return;  // still ringing
  const int count = audio_rate_ * kBellMilliseconds / 1000;
  const int half_period = std::max(1, audio_rate_ / (2 * kBellHz));
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    samples[static_cast<std::size_t>(i)] = (i / half_period) % 2 ? 4000 : -4000;
  SDL_QueueAudio(audio_, samples.data(), static_cast<Uint32>(samples.size() * 2));
}

}  // namespace host
