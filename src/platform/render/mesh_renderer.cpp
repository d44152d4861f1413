/*
 * Registers MeshRenderer's settings, so that scene data can choose shape, colour, material and
 * shadow casting by name.
 */
#include "platform/render/mesh_renderer.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(MeshRenderer, type) {
    // Each word gives the enum's number, kept in an int that shape() casts back to Primitive.
    type.setting_enum("primitive", &MeshRenderer::primitive,
                      {{"box", int(Primitive::Box)},
                       {"cylinder", int(Primitive::Cylinder)},
                       {"sphere", int(Primitive::Sphere)},
                       {"capsule", int(Primitive::Capsule)},
                       {"plane", int(Primitive::Plane)},
                       {"cone", int(Primitive::Cone)}})
        .setting("color", &MeshRenderer::color)
        .setting_enum("material", &MeshRenderer::material, {{"lit", MeshRenderer::Lit}, {"unlit", MeshRenderer::Unlit}})
        .setting("cast_shadows", &MeshRenderer::cast_shadows);
}
