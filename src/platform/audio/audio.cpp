/*
 * Reads WAV files into shared clips and plays them on SDL_mixer channels. Clips are cached by
 * path, and the sample the mixer plays is loaded only at the first play with a device open.
 * Sources reach the device through g_audio, which the AudioSystem constructor sets and its
 * destructor clears; with no device, play() still counts but nothing sounds. At shutdown the
 * system frees the cached samples before it closes the mixer, so clips can outlast the device but
 * their samples do not.
 */
#include "platform/audio/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "platform/engine/app_life.h"
#include "platform/engine/log.h"

struct AudioClip::Data {
    std::string path;
    std::string file;
    float seconds = 0;
    Mix_Chunk* chunk = nullptr;  // loaded when a device is open
};

namespace {
// Entries are not removed, so clip data lives until the program ends and ~AudioSystem can find the
// samples to free here.
std::map<std::string, std::shared_ptr<AudioClip::Data>>& clip_cache() {
    static std::map<std::string, std::shared_ptr<AudioClip::Data>> m;
    return m;
}
AudioSystem* g_audio = nullptr;  // the open system, if any
}  // namespace

const std::string& AudioClip::path() const {
    static const std::string none;
    return d_ ? d_->path : none;
}

float AudioClip::seconds() const { return d_ ? d_->seconds : 0.f; }

AudioClip AudioClip::load(const std::string& path) {
    auto& cache = clip_cache();
    if (auto it = cache.find(path); it != cache.end()) {
        AudioClip c;
        c.d_ = it->second;
        return c;
    }
    std::string assets = Engine::exists() ? Engine::instance().assets_dir() : std::string(TB_ASSETS_DIR);
    std::string file = (std::filesystem::path(assets) / path).string();
    if (!std::filesystem::is_regular_file(file)) throw std::runtime_error("no sound file \"" + file + "\"");
    // Read it once now so that a broken file is found when the scene loads, not when it plays.
    SDL_AudioSpec format;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV(file.c_str(), &format, &buf, &len))
        throw std::runtime_error("\"" + file + "\" is not a WAV file that can be read: " + SDL_GetError());
    // One frame holds a sample for each channel: 16-bit stereo gives 2 * 2 = 4 bytes, so 176400
    // bytes at 44100 Hz last 1 second.
    int frame_bytes = (SDL_AUDIO_BITSIZE(format.format) / 8) * std::max<int>(1, format.channels);
    float seconds = format.freq > 0 ? float(len) / float(frame_bytes) / float(format.freq) : 0.f;
    SDL_FreeWAV(buf);
    auto d = std::make_shared<Data>();
    d->path = path;
    d->file = file;
    d->seconds = seconds;
    cache[path] = d;
    AudioClip c;
    c.d_ = d;
    return c;
}

std::function<void(AudioClip&, const ResolveContext&)> SettingCodec<AudioClip>::parse(const Json& j,
                                                                                      const ParseContext& ctx) {
    if (j.is_null()) return [](AudioClip& out, const ResolveContext&) { out = AudioClip(); };
    if (!j.is_string()) ctx.fail("expected the path of a sound under assets/, e.g. \"sounds/blast.wav\"");
    AudioClip clip;
    try {
        clip = AudioClip::load(j.get<std::string>());
    } catch (const std::exception& e) { ctx.fail(e.what()); }
    return [clip](AudioClip& out, const ResolveContext&) { out = clip; };
}

// ---------------------------------------------------------------- source

void AudioSource::play() {
    if (!clip) return;
    ++plays_;
    if (!g_audio || !g_audio->has_device()) return;
    auto& d = *clip.data();
    // The sample is shared by the sources that use this clip. When loading fails it stays null,
    // and the next play() tries again.
    if (!d.chunk) {
        d.chunk = Mix_LoadWAV(d.file.c_str());
        if (!d.chunk) {
            log_warning("audio: cannot load \"{}\": {}", d.file, Mix_GetError());
            return;
        }
    }
    int ch = Mix_PlayChannel(-1, d.chunk, loop ? -1 : 0);
    if (ch < 0) return;  // every channel busy: this sound is skipped
    // The mixer keeps a channel's volume from one sound to the next, so it is set after each
    // start; 0.5 becomes 64 of 128. A later change to volume does not reach a sound already
    // playing.
    Mix_Volume(ch, int(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
    channel_ = ch;
}

void AudioSource::stop() {
    // The mixer hands a finished channel to other sounds, so the channel is halted only while it
    // still holds this clip's sample.
    if (channel_ >= 0 && g_audio && g_audio->has_device() && clip && clip.data()->chunk &&
        Mix_GetChunk(channel_) == clip.data()->chunk)
        Mix_HaltChannel(channel_);
    channel_ = -1;
}

bool AudioSource::playing() const {
    return channel_ >= 0 && g_audio && g_audio->has_device() && clip && Mix_Playing(channel_) &&
           Mix_GetChunk(channel_) == clip.data()->chunk;
}

void AudioSource::on_start() {
    if (play_on_start) play();
}

// A one-shot sound outlives its object (a blast effect goes after half a second); a loop stops.
void AudioSource::on_destroy() {
    if (loop) stop();
}

REGISTER_COMPONENT(AudioSource, type) {
    type.setting("clip", &AudioSource::clip)
        .setting("volume", &AudioSource::volume)
        .setting("loop", &AudioSource::loop)
        .setting("play_on_start", &AudioSource::play_on_start)
        .operation("play", &AudioSource::play)
        .operation("stop", &AudioSource::stop);
}

// ---------------------------------------------------------------- system

AudioSystem::AudioSystem(bool headless) {
    // Set even when headless or when opening fails, so sources must ask has_device() as well as
    // test the pointer.
    g_audio = this;
    if (headless) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_warning("audio: no sound device ({}); playing silently", SDL_GetError());
        return;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log_warning("audio: no sound device ({}); playing silently", Mix_GetError());
        // open_ stays false on this path and the destructor will skip SDL's audio, so it is shut
        // down here.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(32);
    open_ = true;
    // Sent away, every sound holds where it is; back again, they go on.
    app_life::listen(this, [](bool away) {
        if (away) Mix_Pause(-1);
        else Mix_Resume(-1);
    });
    log_info("audio: device open ({})", SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?");
}

AudioSystem::~AudioSystem() {
    app_life::stop_listening(this);
    if (open_) {
        // Channels stop before their samples are freed, since the mixer reads from them while
        // playing. Clearing the pointers lets a later system load them again.
        Mix_HaltChannel(-1);
        for (auto& [path, d] : clip_cache())
            if (d->chunk) {
                Mix_FreeChunk(d->chunk);
                d->chunk = nullptr;
            }
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // A newer system may already have taken the pointer; it is left alone then.
    if (g_audio == this) g_audio = nullptr;
}

AudioSystem& install_audio(Engine& engine, bool headless) { return engine.add_system<AudioSystem>(headless); }
