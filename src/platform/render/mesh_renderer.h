// Draws a mesh at its object's transform: a built-in primitive or a mesh built in code.
#pragma once
#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/render/mesh.h"

class MeshRenderer : public Component {
public:
    enum Material { Lit = 0, Unlit = 1 };
    int primitive = int(Primitive::Box);
    Color color{0.8f, 0.8f, 0.8f, 1};
    int material = Lit;  // Unlit: the colour as it is, no light, no shadow
    bool cast_shadows = true;
    std::shared_ptr<const Mesh> mesh;  // set in code; takes the place of the primitive

    const std::shared_ptr<const Mesh>& shape() const { return mesh ? mesh : primitive_mesh(Primitive(primitive)); }
};
