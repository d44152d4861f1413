// A short-lived blast effect (impact or destruction): plays its sound when it appears and
// removes itself half a second of game time later.
#pragma once
#include "platform/audio/audio.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class ps : public Component {
public:
    AudioClip BlastClip;

    void on_start() override;

private:
    Ref<AudioSource> audioSource;
};
