/*
 * Checks audio at three levels: sound coming out of a real mixer, calls made with no device, and
 * clip paths read by the scene loader. Each test builds its own engine and clears its scene; the
 * first two then install the audio system before they add a source. The mixer test keeps its
 * engine in an inner block, so the engine is destroyed before the raw output is read back and
 * measured.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/engine/log.h"

namespace {
// The process id in the name keeps test processes running at the same time off each other's files.
std::filesystem::path temp_file(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("tb_audio_") + std::to_string(::getpid()) + "_" + name);
}
}  // namespace

// The blast through a real mixer whose output SDL writes to a file: the sound is there.
TEST(Audio, BlastPlaysThroughTheMixer) {
    logsink::set_echo(false);
    auto out = temp_file("mix.raw");
    // SDL reads these variables when audio is opened, so they must be set before install_audio.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    {
        EngineOptions o;
        o.fixed_dt = 1.0f / 60;
        Engine e(o);
        e.clear_scene();
        AudioSystem& audio = install_audio(e, false);
        ASSERT_TRUE(audio.has_device());
        // As the blast effect does it: look up the source, set the clip, play.
        auto& src = e.create_object("Blast").add_component<AudioSource>();
        src.clip = AudioClip::load("sounds/blast.wav");
        EXPECT_NEAR(src.clip.seconds(), 0.8f, 0.05f);
        src.play();
        EXPECT_TRUE(src.playing());
        EXPECT_EQ(src.play_count(), 1);
        // Playback runs in real time, so the test waits for about half of the 0.8 s clip to reach
        // the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4000u);
    int peak = 0;
    // Samples are read as signed 16-bit, low byte first: bytes 0x00 0x40 give 0x4000, or 16384.
    // The uint8_t casts stop a negative char from spreading its sign into the other byte, and the
    // i + 1 bound ignores an odd last byte.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int s = int(int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8));
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_GT(peak, 8000) << "the mixed output is silent";
    std::filesystem::remove(out);
}

// Headless: no device, and every call still succeeds.
TEST(Audio, HeadlessCallsSucceedSilently) {
    logsink::set_echo(false);
    EngineOptions o;
    Engine e(o);
    e.clear_scene();
    AudioSystem& audio = install_audio(e, true);
    EXPECT_FALSE(audio.has_device());
    auto& src = e.create_object("Blast").add_component<AudioSource>();
    src.play();  // no clip: nothing
    EXPECT_EQ(src.play_count(), 0);
    src.clip = AudioClip::load("sounds/blast.wav");
    src.play();
    src.play();
    EXPECT_EQ(src.play_count(), 2);
    // With no device, play() raises the count but leaves nothing playing.
    EXPECT_FALSE(src.playing());
    src.stop();
}

// Scene files name clips by path; a missing or broken file is a load error naming it.
TEST(Audio, ClipSettingIsCheckedWhenTheSceneLoads) {
    logsink::set_echo(false);
    EngineOptions o;
    Engine e(o);
    // The argument is pasted in as raw JSON, so a path must bring its own quotes, while a bare 12
    // makes a value of the wrong kind.
    auto scene = [](const char* clip) {
        return Json::parse(
            std::string(R"({"objects": [{"name": "Fx", "components": [{"type": "AudioSource", "clip": )") + clip +
            "}]}]}");
    };
    e.load_scene_json_now(scene("\"sounds/blast.wav\""));
    auto* src = e.find_by_name("Fx")->get_component<AudioSource>();
    ASSERT_TRUE(src && src->clip);
    EXPECT_EQ(src->clip.path(), "sounds/blast.wav");
    try {
        e.load_scene_json_now(scene("\"sounds/nothing.wav\""), "fx.json");
        FAIL() << "a missing clip loaded";
    } catch (const SceneLoadError& err) {
        EXPECT_NE(std::string(err.what()).find("nothing.wav"), std::string::npos) << err.what();
        EXPECT_NE(std::string(err.what()).find("fx.json"), std::string::npos) << err.what();
    }
    EXPECT_THROW(e.load_scene_json_now(scene("\"scenes/scenes.json\"")), SceneLoadError);  // not a WAV
    EXPECT_THROW(e.load_scene_json_now(scene("12")), SceneLoadError);
}
