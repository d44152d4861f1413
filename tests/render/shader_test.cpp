// Shader programs on the real driver: a stage that does not compile or a pair that does not
// link is refused with the stage named and the driver's own words.
#include "platform/render/gl_program.h"
#include "render/render_fixture.h"

namespace {
const char* kVertex =
    "layout(location = 0) in vec3 a_position;\nvoid main() { gl_Position = vec4(a_position, 1.0); }\n";
const char* kFragment = "out vec4 frag_color;\nvoid main() { frag_color = vec4(1.0); }\n";
}  // namespace

TEST_F(RenderTest, BrokenShadersAreRefusedWithTheStageAndTheDriversLog) {
    start(64, 64);
    auto dialect = renderer->is_gles() ? shaders::Dialect::Es300 : shaders::Dialect::Desktop330;
    struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
        const char* prefix;
    };
    for (Case c : {Case{"vertex", "void main() { gl_Position = nonsense; }\n", kFragment, "vertex: "},
                   {"fragment", kVertex, "out vec4 frag_color;\nvoid main() { frag_color = 1; }\n", "fragment: "},
                   {"link", kVertex,  // declared, called, defined nowhere
                    "vec4 shade();\nout vec4 frag_color;\nvoid main() { frag_color = shade(); }\n", "link: "}}) {
        SCOPED_TRACE(c.what);
        ShaderProgram p;
        std::string error;
        EXPECT_FALSE(p.build(c.vertex, c.fragment, dialect, &error));
        EXPECT_EQ(p.id, 0u);
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
        EXPECT_GT(error.size(), std::string(c.prefix).size() + 5) << "the driver's words: " << error;
    }
    ShaderProgram good;
    std::string error;
    EXPECT_TRUE(good.build(kVertex, kFragment, dialect, &error)) << error;
    EXPECT_NE(good.id, 0u);
    good.destroy();
}
