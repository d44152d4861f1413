// Sound: clips (WAV files under assets/) and audio sources that play them through
// SDL_mixer. Without a device (headless, or none found) every call still succeeds, silently.
#pragma once
#include <memory>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

// A sound loaded from a WAV file. Scene files name it by its path under assets/:
// "BlastClip": "sounds/blast.wav". Copies share the loaded sound.
class AudioClip {
public:
    AudioClip() = default;
    explicit operator bool() const { return bool(d_); }
    bool operator==(const AudioClip& o) const { return d_ == o.d_; }
    const std::string& path() const;  // as named in the scene ("" for none)
    float seconds() const;            // length of the sound

    // Loads (once per path) and checks the file; throws std::runtime_error when it is
    // missing or not a WAV file SDL can read.
    static AudioClip load(const std::string& path_under_assets);

    struct Data;
    const std::shared_ptr<Data>& data() const { return d_; }

private:
    std::shared_ptr<Data> d_;
};

template <>
struct SettingCodec<AudioClip> {
    static std::function<void(AudioClip&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};

// Plays a clip where its object is. play() starts the clip again each time it is called
// (overlapping sounds mix); stop() ends this source's sounds.
class AudioSource : public Component {
public:
    AudioClip clip;
    float volume = 1;  // 0..1
    bool loop = false;
    bool play_on_start = false;

    void play();
    void stop();
    bool playing() const;
    // Times play() started a sound or, without a device, would have.
    int play_count() const { return plays_; }

    void on_start() override;
    void on_destroy() override;

private:
    int channel_ = -1;
    int plays_ = 0;
};

// Opens the sound device (SDL_mixer) unless headless; owns the mixer's lifetime.
class AudioSystem : public EngineSystem {
public:
    explicit AudioSystem(bool headless);
    ~AudioSystem() override;
    const char* name() const override { return "audio"; }
    bool has_device() const { return open_; }

private:
    bool open_ = false;
};

AudioSystem& install_audio(Engine& engine, bool headless);
