#include "offline/ps.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(ps, type) { type.setting("BlastClip", &ps::BlastClip); }

void ps::on_start() {
    AudioSource* source = get_component<AudioSource>();
    audioSource = source ? source->ref<AudioSource>() : Ref<AudioSource>();
    if (source) {
        source->clip = BlastClip;
        source->play();
    }
    destroy(&object(), 0.5f);  // scaled time: an effect stays while the game is stopped
}
