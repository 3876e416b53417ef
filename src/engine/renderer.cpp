/*
 * Draws layers of 2D items with OpenGL in two stages. The first uploads changed geometry, fills a
 * table texture with item transforms and colours, and groups draw commands into batches; the
 * second makes light buffers and kept layer textures off-screen, then draws the layers onto the
 * caller's framebuffer in order. Vertices and indices live in two shared buffers, and batches,
 * textures and programs are cached between frames. Layer uniforms follow a serial number that must
 * rise whenever the layer state changes. OffscreenRenderer runs the same renderer in its own
 * context and can hand back an image.
 */
#include "renderer.hpp"

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavu {

namespace {

// Vertices stay in their item's own coordinates; the item table gives each item's transform
// to the canvas and its colour multiply, the layer uniforms the canvas-to-pixel transform.
const char* kVertex = R"(
in vec2 a_pos;
in vec2 a_uv;
in vec4 a_color;
in uint a_slot;
uniform sampler2D u_items;
uniform vec3 u_canvas_x;
uniform vec3 u_canvas_y;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
out vec2 v_pos;
void main() {
    int s = int(a_slot);
    ivec2 at = ivec2((s % 256) * 3, s / 256);
    vec4 m = texelFetch(u_items, at, 0);
    vec4 t = texelFetch(u_items, at + ivec2(1, 0), 0);
    vec4 c = texelFetch(u_items, at + ivec2(2, 0), 0);
    vec2 canvas = vec2(m.x * a_pos.x + m.z * a_pos.y + t.x, m.y * a_pos.x + m.w * a_pos.y + t.y);
    vec2 px = vec2(dot(u_canvas_x, vec3(canvas, 1.0)), dot(u_canvas_y, vec3(canvas, 1.0)));
    v_uv = a_uv;
    v_color = a_color * c;
    v_pos = canvas;
    gl_Position = vec4(px.x / u_screen.x * 2.0 - 1.0, 1.0 - px.y / u_screen.y * 2.0, 0.0, 1.0);
}
)";

// Goes in front of each material's fragment code, which must define vec4 shade(vec2 uv, vec4
// color); one of the mains below follows it. A uniform that the finished program does not use has
// location -1, which is how _draw knows whether u_light_rect matters.
const char* kFragmentHead = R"(
in vec2 v_uv;
in vec4 v_color;
in vec2 v_pos;
uniform sampler2D u_texture;
uniform sampler2D u_lights;
uniform sampler2D u_screen_texture;
uniform float u_time;
uniform vec2 u_screen;
uniform vec4 u_modulate;
uniform vec4 u_light_rect;
out vec4 frag_color;
vec2 screen_uv() { return gl_FragCoord.xy / u_screen; }
vec2 screen_pixel() { return 1.0 / u_screen; }
vec4 screen_texture(vec2 uv) { return texture(u_screen_texture, uv); }
)";

// The layer's colour multiply darkens what an item shows; its lights add the item's own
// colours back on top, so they are never darkened by it. Items that take no light use the
// plainer variant (sampling the light buffer costs fill).
const char* kFragmentMain = R"(
void main() {
    vec4 c = shade(v_uv, v_color);
    frag_color = c * u_modulate;
}
)";

// Light is added to the layer's colour before the item's colour is multiplied: with a layer colour
// of 0.3 and a light of 0.5 an item shows at 0.8 of its own colour. Alpha takes the layer's
// multiply alone, so light never makes an item more opaque.
const char* kFragmentLitMain = R"(
void main() {
    vec4 c = shade(v_uv, v_color);
    vec3 light = texture(u_lights, gl_FragCoord.xy / u_screen).rgb;
    frag_color = vec4(c.rgb * (u_modulate.rgb + light), c.a * u_modulate.a);
}
)";

// A layer lit afterwards: inside the lights' reach (u_light_rect, window pixels) its items
// are drawn unlit and undarkened, and one pass multiplies those pixels by the layer's colour
// plus the lights; outside it no light falls, so the colour is multiplied here and the pass
// spares those pixels. Blending is linear, so that equals lighting each item, at one light
// lookup a pixel instead of one a fragment. Items that take no light are divided by that
// factor first so the pass gives them back as drawn. Only for a layer whose items cover all
// under them: the pass would light what lies beneath as well.
const char* kFragmentLaterMain = R"(
bool in_light() {
    return all(greaterThanEqual(gl_FragCoord.xy, u_light_rect.xy)) &&
           all(lessThan(gl_FragCoord.xy, u_light_rect.zw));
}
void main() {
    vec4 c = shade(v_uv, v_color);
    frag_color = vec4(in_light() ? c.rgb : c.rgb * u_modulate.rgb, c.a * u_modulate.a);
}
)";

// Worked through: with a layer colour of 0.4 and a light of 0.4, f is 0.8, so half the item's
// colour is written, and the light pass multiplies that by 0.8 to give 0.4, the unlit result. With
// light at or above zero the quotient stays at or below the item's colour, so the framebuffer's
// clamp takes nothing from it. The floor of 1e-4 prevents a division by zero where both layer
// colour and light are black.
const char* kFragmentShieldedMain = R"(
bool in_light() {
    return all(greaterThanEqual(gl_FragCoord.xy, u_light_rect.xy)) &&
           all(lessThan(gl_FragCoord.xy, u_light_rect.zw));
}
void main() {
    vec4 c = shade(v_uv, v_color);
    vec3 f = in_light() ? max(u_modulate.rgb + texture(u_lights, gl_FragCoord.xy / u_screen).rgb,
                              vec3(1e-4))
                        : vec3(1.0);
    frag_color = vec4(c.rgb * u_modulate.rgb / f, c.a * u_modulate.a);
}
)";

// The pass that lights such a layer. Blending gives dst * (rgb + a): rgb carries the factor
// above a, so factors up to 2 come out (a framebuffer clamps what a shader hands it to 1),
// and a factor of exactly 1 leaves the pixel as it is.
const char* kLightPassVertex = R"(
in vec2 a_pos;
void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }
)";
// For a factor of (1.5, 1.2, 0.9), hi is 1.5 and lo 0.9, so a is 0.5 and rgb is (1.0, 0.7, 0.4);
// blending adds a back and the pixel is multiplied by the full factor. Holding a to lo keeps f - a
// from going negative in the darkest channel.
const char* kLightPassFragment = R"(
uniform sampler2D u_lights;
uniform vec2 u_screen;
uniform vec3 u_modulate;
out vec4 frag_color;
void main() {
    vec3 f = u_modulate + texture(u_lights, gl_FragCoord.xy / u_screen).rgb;
    float lo = min(f.r, min(f.g, f.b)), hi = max(f.r, max(f.g, f.b));
    float a = min(max(hi - 1.0, 0.0), lo);
    frag_color = vec4(f - a, a);
}
)";

// Used where there is no material or its shader text is empty, and also in place of a material's
// shader that fails to build. _program compares against this text to tell whether a failure can
// still fall back.
const char* kDefaultShade = R"(
vec4 shade(vec2 uv, vec4 color) { return texture(u_texture, uv) * color; }
)";

// The layout must match the attribute pointers set in render and the locations bound in _program.
// The slot is repeated in each vertex, which lets items with different transforms and colours
// share one draw call.
struct GpuVertex {
    float x, y, u, v, r, g, b, a;
    std::uint32_t slot;
};

// The vertex shader repeats this number as a literal in its slot arithmetic, so the two must
// change together. A slot takes three texels, which makes the table texture 768 texels wide.
constexpr int kSlotsPerRow = 256;
bool g_light_per_item = false;
constexpr std::uint32_t kNone = 0xffffffffu;

// The programs of the screen-sized passes (a kept layer put on, the light pass): a
// position-only vertex stream and one sampler on a fixed unit.
std::unique_ptr<QOpenGLShaderProgram> screen_program(const char* vertex, const char* fragment,
                                                     const char* sampler, int unit,
                                                     const char* what) {
    const bool es = QOpenGLContext::currentContext()->isOpenGLES();
    const QByteArray head = es ? "#version 300 es\nprecision highp float;\n"
                                 "precision highp sampler2D;\n"
                               : "#version 330 core\n";
    auto p = std::make_unique<QOpenGLShaderProgram>();
    p->addCacheableShaderFromSourceCode(QOpenGLShader::Vertex, head + vertex);
    p->addCacheableShaderFromSourceCode(QOpenGLShader::Fragment, head + fragment);
    // Attribute locations take effect only at the next link, so this comes before it. Location 0
    // is the one that _composite_vao enables.
    p->bindAttributeLocation("a_pos", 0);
    if (!p->link()) qFatal("renderer: the %s shader failed", what);
    p->bind();
    // The sampler's unit is stored in the program and needs setting only once, but the program has
    // to be bound for it.
    p->setUniformValue(sampler, unit);
    return p;
}

// The order of the values counts: mixing the same ones in another order generally gives another
// hash, so two items that swap places change the signature.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    return (h ^ v) * 1099511628211ull;
}

// Hashes the bit pattern, not the number: 0.0 and -0.0 compare equal but hash differently, which
// costs at most an unneeded redraw. Copying with memcpy avoids reading a double through a pointer
// of another type.
std::uint64_t mix_double(std::uint64_t h, double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return mix(h, bits);
}

std::uint64_t mix_colour(std::uint64_t h, const Color& c) {
    for (const float f : {c.r, c.g, c.b, c.a})
        h = mix_double(h, double(f));
    return h;
}

// Takes the six affine entries, the same ones that the item table and the canvas uniforms carry to
// the shader.
std::uint64_t mix_transform(std::uint64_t h, const QTransform& t) {
    for (const double d : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
        h = mix_double(h, d);
    return h;
}

// The type cases run parallel to the uniform upload in _draw. A new kind of uniform value needs a
// case in both places, or a change of it may not reach the signature.
std::uint64_t mix_variant(std::uint64_t h, const QVariant& v) {
    if (v.metaType().id() == qMetaTypeId<Color>()) return mix_colour(h, v.value<Color>());
    if (v.metaType().id() == QMetaType::QPointF) {
        return mix_double(mix_double(h, v.toPointF().x()), v.toPointF().y());
    }
    return mix_double(h, v.toDouble());
}

}  // namespace

namespace {

// Decides whether a kept layer texture may be used again, so a property that changes the picture
// without changing this hash leaves the old picture showing. Time and lights need no place here: a
// layer with lights or with a program that reads u_time is not kept on the strength of its
// signature.
std::uint64_t mix_layer(std::uint64_t h, const LayerDraw& l) {
    h = mix(h, std::uint64_t(std::int64_t(l.layer)));
    // A still layer shows what it showed when it went still.
    if (l.still) return mix(h, 0x57111);
    h = mix_colour(mix_transform(h, l.xf), l.modulate);
    for (const ItemDraw& it : l.items) {
        const DrawList& dl = it.item->draw_list();
        // An item is known by its address together with the version of its draw list, so recorded
        // drawing need not be hashed vertex by vertex.
        h = mix(mix(h, std::uint64_t(reinterpret_cast<std::uintptr_t>(it.item))), dl.version());
        h = mix_colour(mix_transform(h, it.xf), it.color);
        h = mix(h, it.clipped ? 1 : 0);
        if (it.clipped) {
            for (const double d : {it.clip.x(), it.clip.y(), it.clip.width(), it.clip.height()})
                h = mix_double(h, d);
        }
        h = mix(h, std::uint64_t(it.item->texture_filter) * 2 + (it.item->ignore_lights ? 1 : 0));
        // A texture page can get new pixels while the draw list that refers to it stays the same,
        // so the page's own id and version go in for each command.
        for (const DrawCmd& c : dl.commands())
            h = mix(mix(h, c.page->id()), c.page->version());
        if (const Material* m = it.item->material.get()) {
            h = mix(h, std::uint64_t(qHash(m->shader)) * 8 + std::uint64_t(m->blend) * 2 +
                           (m->cover_once ? 1 : 0));
            for (auto u = m->uniforms.begin(); u != m->uniforms.end(); ++u)
                h = mix_variant(mix(h, qHash(u.key())), u.value());
        }
    }
    return h;
}

// Draws a layer kept in a texture over what is drawn: the texture holds colours already
// multiplied by their alpha, so it goes on as the layer's items would have.
const char* kCompositeVertex = R"(
in vec2 a_pos;
void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }
)";
// Reads the texel under the pixel without filtering. That is right only because a kept texture has
// exactly the size of the target and is made anew when that size changes.
const char* kCompositeFragment = R"(
uniform sampler2D u_layer;
out vec4 frag_color;
void main() { frag_color = texelFetch(u_layer, ivec2(gl_FragCoord.xy), 0); }
)";

}  // namespace

// Covers the size, the clear colour and the layers in drawing order. Time is not part of it: equal
// signatures do not mean equal pictures when a shader reads u_time, a case that _draw records in
// _animated.
std::uint64_t frame_signature(const std::vector<LayerDraw>& layers, const QSize& px,
                              const Color& clear) {
    std::uint64_t h = 14695981039346656037ull;
    h = mix(mix(h, std::uint64_t(px.width())), std::uint64_t(px.height()));
    h = mix_colour(h, clear);
    for (const LayerDraw& l : layers)
        h = mix_layer(h, l);
    return h;
}

// A built shader with its uniform locations. Batches and fallback links hold plain pointers to it,
// which stay valid because _programs owns each one through a unique_ptr and the entries are not
// erased between frames.
struct Renderer::Program {
    std::unique_ptr<QOpenGLShaderProgram> gl;
    Program* fallback = nullptr;  // set when this material's shader failed
    int screen = -1, time = -1, modulate = -1, canvas_x = -1, canvas_y = -1, light_rect = -1;
    bool uses_time = false;
    // The _layer_serial under which the canvas, modulate and light rectangle uniforms were last
    // set. While it equals the current serial, _draw skips setting them again.
    std::uint64_t layer_serial = 0;
    // Locations of the material's own uniforms by name. A result of -1 is stored as well, so a
    // name that the shader lacks is looked up only once.
    std::map<QString, int> locations;
};

// One GL buffer holding many ranges, handed out first-fit and given back, growing by copying
// into a larger buffer (offsets stay valid).
struct Renderer::Arena {
    unsigned buffer = 0;
    std::uint32_t capacity = 0;
    // Bytes in one element. Offsets, lengths and the capacity count elements, and are turned into
    // bytes only in the GL calls.
    size_t elem;
    // Two entries never touch: release joins neighbours, and take leaves at most the tail of the
    // range it cut. Ranges in use are recorded nowhere here, so the holder must remember both
    // offset and length.
    std::map<std::uint32_t, std::uint32_t> free;  // offset -> length

    explicit Arena(size_t e) : elem(e) {}

    // Cuts from the front of the first range that is long enough: with 50 elements free at 100,
    // take(20) returns 100 and leaves 30 free at 120. Returns kNone when no single range fits,
    // even if the free ranges together would.
    std::uint32_t take(std::uint32_t n) {
        for (auto it = free.begin(); it != free.end(); ++it) {
            if (it->second < n) continue;
            const std::uint32_t at = it->first, left = it->second - n;
            free.erase(it);
            if (left > 0) free.emplace(at + n, left);
            return at;
        }
        return kNone;
    }

    // Joins the range with the free one after it, then with the one before it. With 10 free at 0
    // and 10 free at 30, release(10, 20) first grows to 30 elements by taking in the range at 30,
    // then extends the one at 0 to 40. The offset and length must be those of a range that was
    // handed out and not yet given back.
    void release(std::uint32_t at, std::uint32_t n) {
        if (n == 0) return;
        auto next = free.lower_bound(at);
        if (next != free.end() && at + n == next->first) {
            n += next->second;
            next = free.erase(next);
        }
        if (next != free.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == at) {
                prev->second += n;
                return;
            }
        }
        free.emplace(at, n);
    }

    // At least doubles, so repeated growth copies rarely, and adds at least `need` elements in one
    // piece at the end, so the take that follows succeeds however scattered the old free space is.
    // The copy targets are used because binding an element array buffer here would alter whichever
    // vertex array is bound.
    void grow(QOpenGLExtraFunctions& gl, std::uint32_t need) {
        const std::uint32_t cap = std::max({capacity * 2, capacity + need, 1u << 14});
        unsigned fresh = 0;
        gl.glGenBuffers(1, &fresh);
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, fresh);
        gl.glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(size_t(cap) * elem), nullptr,
                        GL_DYNAMIC_DRAW);
        if (buffer) {
            gl.glBindBuffer(GL_COPY_READ_BUFFER, buffer);
            gl.glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                                   GLsizeiptr(size_t(capacity) * elem));
            gl.glDeleteBuffers(1, &buffer);
        }
        buffer = fresh;
        // Has to run before capacity is updated, since the old value marks where the new free tail
        // begins. A free range that ended at the old capacity joins with it.
        release(capacity, cap - capacity);
        capacity = cap;
    }

    // Copies n elements into the buffer and returns their element offset, growing first if nothing
    // fits. The second take cannot return kNone, because grow has just freed at least n elements
    // in a row.
    std::uint32_t put(QOpenGLExtraFunctions& gl, const void* data, std::uint32_t n) {
        std::uint32_t at = take(n);
        if (at == kNone) {
            grow(gl, n);
            at = take(n);
        }
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        gl.glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(size_t(at) * elem),
                           GLsizeiptr(size_t(n) * elem), data);
        return at;
    }
};

Renderer::Renderer() = default;

// Clears the names after deleting, so _keep_layer would create the objects again if the record
// were used further.
void Renderer::_free_kept(KeptLayer& k) {
    if (k.fbo) glDeleteFramebuffers(1, &k.fbo);
    if (k.tex) glDeleteTextures(1, &k.tex);
    if (k.vbo) glDeleteBuffers(1, &k.vbo);
    k.fbo = k.tex = k.vbo = 0;
}

// The objects belong to the context that drew with them, so that one must be current here. With no
// current context the delete calls are skipped altogether.
Renderer::~Renderer() {
    if (!_ready || !QOpenGLContext::currentContext()) return;
    for (auto& [node, k] : _kept)
        _free_kept(k);
    _composite.reset();
    _lighting.reset();
    if (_composite_vao) glDeleteVertexArrays(1, &_composite_vao);
    if (_lighting_vbo) glDeleteBuffers(1, &_lighting_vbo);
    for (auto& [k, t] : _textures)
        glDeleteTextures(1, &t.id);
    for (unsigned* t : {&_table_tex, &_screen_tex, &_black_tex}) {
        if (*t) glDeleteTextures(1, t);
    }
    for (LightBuffer& lb : _lights) {
        if (lb.tex) glDeleteTextures(1, &lb.tex);
        if (lb.fbo) glDeleteFramebuffers(1, &lb.fbo);
    }
    glDeleteSamplers(3, _samplers);
    for (auto& [lod, id] : _lod_samplers)
        glDeleteSamplers(1, &id);
    for (Arena* a : {_verts.get(), _indices.get()}) {
        if (a && a->buffer) glDeleteBuffers(1, &a->buffer);
    }
    glDeleteVertexArrays(1, &_vao);
}

// Called by the first render instead of the constructor, because it needs a current context and
// the constructor does not. Setting _ready last also tells the destructor that there are GL
// objects to delete.
void Renderer::_init() {
    initializeOpenGLFunctions();
    glGenVertexArrays(1, &_vao);
    _verts = std::make_unique<Arena>(sizeof(GpuVertex));
    _indices = std::make_unique<Arena>(sizeof(std::uint32_t));
    glGenSamplers(3, _samplers);
    // The order is relied on by the sampler choice in _draw: nearest, linear, linear with mipmaps.
    // Sampler objects override a texture's own filtering, so the same page can be drawn nearest
    // for one item and smooth for another.
    const GLint filters[3][2] = {
        {GL_NEAREST, GL_NEAREST}, {GL_LINEAR, GL_LINEAR}, {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}};
    for (int i = 0; i < 3; ++i) {
        glSamplerParameteri(_samplers[i], GL_TEXTURE_MIN_FILTER, filters[i][0]);
        glSamplerParameteri(_samplers[i], GL_TEXTURE_MAG_FILTER, filters[i][1]);
        glSamplerParameteri(_samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(_samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // A single texel of zeros, bound as the light buffer for layers that draw no lights, so that
    // sampling it adds nothing.
    glGenTextures(1, &_black_tex);
    glBindTexture(GL_TEXTURE_2D, _black_tex);
    const std::uint32_t black = 0;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &black);
    glGenTextures(1, &_table_tex);
    _ready = true;
}

// Finds or builds the program for a material's shader text in one of four tones. The key is the
// text itself plus a suffix for the tone, so materials with the same text share a program. A
// failed shader stays in the map with its fallback set, which keeps it from being compiled again
// each frame; later materials with that text still get the log.
Renderer::Program* Renderer::_program(const Material* m, Tone tone) {
    const QString shade = (m && !m->shader.isEmpty()) ? m->shader : QString(kDefaultShade);
    static const char* const kSuffix[] = {"", "\n// lit", "\n// lit later", "\n// shielded"};
    const QString key = shade + kSuffix[int(tone)];
    auto it = _programs.find(key);
    if (it != _programs.end()) {
        Program* p = it->second.get();
        if (p->fallback && m) m->error = p->gl ? p->gl->log() : m->error;
        return p->fallback ? p->fallback : p;
    }
    const bool es = QOpenGLContext::currentContext()->isOpenGLES();
    const QByteArray head = es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                 "precision highp sampler2D;\n"
                               : "#version 330 core\n";
    static const char* const kMain[] = {kFragmentMain, kFragmentLitMain, kFragmentLaterMain,
                                        kFragmentShieldedMain};
    const QByteArray frag = head + kFragmentHead + shade.toUtf8() + "\n" + kMain[int(tone)];
    auto p = std::make_unique<Program>();
    p->gl = std::make_unique<QOpenGLShaderProgram>();
    // Where the driver hands out program binaries, a program is compiled once and then loaded
    // from the disk cache on later starts.
    bool ok = p->gl->addCacheableShaderFromSourceCode(QOpenGLShader::Vertex, head + kVertex) &&
              p->gl->addCacheableShaderFromSourceCode(QOpenGLShader::Fragment, frag);
    // The numbers match the attribute pointers set in render and have to be given before linking.
    p->gl->bindAttributeLocation("a_pos", 0);
    p->gl->bindAttributeLocation("a_uv", 1);
    p->gl->bindAttributeLocation("a_color", 2);
    p->gl->bindAttributeLocation("a_slot", 3);
    ok = ok && p->gl->link();
    if (!ok) {
        const QString log = p->gl->log();
        if (shade == kDefaultShade)
            qFatal("renderer: the plain shader failed: %s", qPrintable(log));
        // Logged once per shader; its items are drawn plain rather than not at all.
        qCritical("renderer: a material's shader failed to compile; drawing it plain:\n%s",
                  qPrintable(log));
        if (m) m->error = log;
        // The recursion goes one level deep at most, since the plain shader either builds or ends
        // the program. Keeping the tone means the plainly drawn items are still lit the way their
        // layer expects.
        p->fallback = _program(nullptr, tone);
        Program* fb = p->fallback;
        _programs.emplace(key, std::move(p));
        return fb;
    }
    p->screen = p->gl->uniformLocation("u_screen");
    p->time = p->gl->uniformLocation("u_time");
    p->modulate = p->gl->uniformLocation("u_modulate");
    p->canvas_x = p->gl->uniformLocation("u_canvas_x");
    p->canvas_y = p->gl->uniformLocation("u_canvas_y");
    p->light_rect = p->gl->uniformLocation("u_light_rect");
    // A search in the text, so even a comment that mentions u_time counts. That errs on the side
    // of drawing: such a layer is not kept by signature.
    p->uses_time = shade.contains("u_time");
    p->gl->bind();
    // The texture units used throughout: 0 for the page, 1 for lights, 2 for the copy of the
    // screen, 3 for the item table. They are stored in the program, and Qt ignores names that the
    // linker dropped.
    p->gl->setUniformValue("u_texture", 0);
    p->gl->setUniformValue("u_lights", 1);
    p->gl->setUniformValue("u_screen_texture", 2);
    p->gl->setUniformValue("u_items", 3);
    Program* raw = p.get();
    _programs.emplace(key, std::move(p));
    return raw;
}

// Binds a page's texture on the active unit, which must be unit 0, and brings its pixels up to
// date first. Patched pages are sent patch by patch; others are sent whole or as changed
// rectangles. A stored version of 0 means that nothing has been uploaded yet.
void Renderer::_texture(const std::shared_ptr<TexturePage>& page) {
    Tex& t = _textures[page->id()];
    if (!t.id) {
        glGenTextures(1, &t.id);
        t.page = page;
    }
    glBindTexture(GL_TEXTURE_2D, t.id);
    bool refresh_mips = false;
    if (page->patched() && t.version != page->version()) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // New storage is zeroed because glTexImage2D with no data leaves the contents undefined,
        // and patches need not cover the page. Each strip is at most 256 KiB but never less than a
        // row: a page 2048 wide has rows of 8192 bytes, which gives strips of 32 rows.
        if (t.version == 0 || t.size != page->size()) {
            const int w = page->width(), h = page->height();
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // Cleared a strip at a time from one small buffer: a page-sized one would add its
            // size to the peak.
            const int rows = std::clamp((256 << 10) / std::max(1, w * 4), 1, std::max(1, h));
            const std::vector<uchar> zeros(std::size_t(w) * std::size_t(rows) * 4);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            for (int y = 0; y < h; y += rows)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, w, std::min(rows, h - y), GL_RGBA,
                                GL_UNSIGNED_BYTE, zeros.data());
            t.size = page->size();
            // The storage was just replaced, so patches sent to the old one count as new again in
            // the loop below.
            t.version = 0;
            _uploaded += std::int64_t(w) * h * 4;
        }
        for (const TexturePage::Patch& p : page->patches()) {
            if (p.version <= t.version) continue;
            const QImage& px = page->pixels_of(p);
            // Row length is given in pixels, taken from the image's stride, because its rows may
            // be longer than the patch is wide.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, int(px.bytesPerLine() / 4));
            glTexSubImage2D(GL_TEXTURE_2D, 0, p.area.x(), p.area.y(), p.area.width(),
                            p.area.height(), GL_RGBA, GL_UNSIGNED_BYTE, px.constBits());
            _uploaded += std::int64_t(p.area.width()) * p.area.height() * 4;
            // One picture's pixels at a time, never the page's worth at once.
            page->_patch_uploaded(p);
        }
        // This is context state: left set, it would skew the row addressing of the next upload
        // that does not set it.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        page->_uploaded();
        t.version = page->version();
        refresh_mips = page->mip_levels() > 0;
    }
    // A patched page handled above already has the current version and passes this by.
    if (t.version != page->version()) {
        std::vector<QRect> areas;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // The whole image goes up on first use, after a change of size, or when the page cannot
        // list its changes since the uploaded version. Otherwise the listed rectangles are enough.
        if (t.version == 0 || t.size != page->size() || !page->changes_since(t.version, areas)) {
            const QImage& img = page->image();
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width(), img.height(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, img.constBits());
            t.size = img.size();
            _uploaded += img.sizeInBytes();
            // A page that can read its pixels again lets them go once the GPU has them.
            page->_uploaded();
        } else {
            const QImage& img = page->image();
            // Only what changed: a glyph or two, not the page.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, img.width());
            for (const QRect& r : areas) {
                if (r.isEmpty()) continue;
                glTexSubImage2D(GL_TEXTURE_2D, 0, r.x(), r.y(), r.width(), r.height(), GL_RGBA,
                                GL_UNSIGNED_BYTE, img.constScanLine(r.y()) + r.x() * 4);
                _uploaded += std::int64_t(r.width()) * r.height() * 4;
            }
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        t.version = page->version();
        refresh_mips = page->mip_levels() > 0;
    }
    // Limiting the highest level to what the page asks for keeps the texture complete without the
    // smaller levels: at 0 levels only the base image is expected.
    if (t.mips != page->mip_levels()) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, page->mip_levels());
        t.mips = page->mip_levels();
        refresh_mips = t.mips > 0;
    }
    // Smaller levels are derived from the base, so after any upload to a page that has them they
    // are made again; otherwise a shrunken picture would go on showing old pixels.
    if (refresh_mips) glGenerateMipmap(GL_TEXTURE_2D);
}

// Gives an item its table slot and a range in the vertex buffer, and copies its vertices only when
// the draw list has a new version. Moving or tinting an item changes only its table entry, not its
// vertices.
Renderer::ItemGpu& Renderer::_upload(const CanvasItem* item) {
    auto [it, fresh] = _items_gpu.try_emplace(item);
    ItemGpu& g = it->second;
    // Another item may live where a freed one was.
    if (!fresh && g.life.lock() != item->_life()) {
        // The earlier item's slot and vertex range go back before the record is reset, as nothing
        // else remembers them.
        _release(g);
        g = ItemGpu();
    }
    g.life = item->_life();
    g.seen = _frame;
    if (g.slot < 0) {
        if (!_free_slots.empty()) {
            g.slot = _free_slots.back();
            _free_slots.pop_back();
        } else {
            g.slot = _next_slot++;
        }
    }
    const DrawList& dl = item->draw_list();
    if (g.placed && g.version == dl.version()) return g;
    // Released before the new range is taken, so the new vertices can land in the same place.
    // Overwriting is harmless at this point because this frame's drawing starts only after
    // gathering has ended.
    if (g.placed) _verts->release(g.vbase, g.vcount);
    thread_local std::vector<GpuVertex> buf;
    buf.clear();
    buf.reserve(dl.vertices().size());
    // The slot is written into the vertices, so an item must keep its slot for as long as they are
    // placed.
    const auto slot = std::uint32_t(g.slot);
    for (const Vertex& v : dl.vertices())
        buf.push_back({v.x, v.y, v.u, v.v, v.c.r, v.c.g, v.c.b, v.c.a, slot});
    g.vcount = std::uint32_t(buf.size());
    g.vbase = _verts->put(*this, buf.data(), g.vcount);
    g.version = dl.version();
    // Shared by all renderers and never repeated. Cached index lists contain vbase, so a new
    // upload needs a serial they have not seen, or _resolve would go on using indices that point
    // at the old place.
    static std::uint64_t serials = 0;
    g.serial = ++serials;
    g.placed = true;
    _uploaded += std::int64_t(buf.size() * sizeof(GpuVertex));
    return g;
}

// Leaves the record marked as having neither vertices nor slot, so a second call does nothing.
void Renderer::_release(ItemGpu& g) {
    if (g.placed) _verts->release(g.vbase, g.vcount);
    if (g.slot >= 0) _free_slots.push_back(g.slot);
    g.placed = false;
    g.slot = -1;
}

// Stores the twelve floats of a slot in the CPU copy and notes its row as changed. Slot 300 starts
// at float 3600 and lies in row 1, at texel 132. An item that stood still compares equal and
// leaves the row untouched.
void Renderer::_write_slot(int slot, const float (&e)[12]) {
    const size_t at = size_t(slot) * 12;
    if (_table.size() < at + 12) _table.resize(at + 12, 0.0f);
    if (std::memcmp(&_table[at], e, sizeof e) == 0) return;
    std::memcpy(&_table[at], e, sizeof e);
    const int row = slot / kSlotsPerRow;
    _dirty_lo = std::min(_dirty_lo, row);
    _dirty_hi = std::max(_dirty_hi, row);
}

// Sends the changed rows of the item table to its texture on unit 3. It must run after the last
// _write_slot of the frame and before the first draw.
void Renderer::_flush_table() {
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, _table_tex);
    // Rounds up, with at least one row: 256 slots need 1 row and 257 need 2.
    const int rows_needed = std::max(1, (_next_slot + kSlotsPerRow - 1) / kSlotsPerRow);
    // Uploads read whole rows, so the CPU copy has to reach the end of the last one even if its
    // slots were never written.
    if (_table.size() < size_t(rows_needed) * kSlotsPerRow * 12) {
        _table.resize(size_t(rows_needed) * kSlotsPerRow * 12, 0.0f);
    }
    // The height at least doubles, and the whole table is sent with the new storage, which also
    // covers any rows marked as changed.
    if (rows_needed > _table_rows) {
        _table_rows = std::max(rows_needed, _table_rows * 2);
        _table.resize(size_t(_table_rows) * kSlotsPerRow * 12, 0.0f);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kSlotsPerRow * 3, _table_rows, 0, GL_RGBA,
                     GL_FLOAT, _table.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        _uploaded += std::int64_t(_table.size() * sizeof(float));
    } else if (_dirty_hi >= _dirty_lo) {
        // One block from the first changed row to the last; unchanged rows between them are sent
        // along, in exchange for a single call.
        const int rows = _dirty_hi - _dirty_lo + 1;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, _dirty_lo, kSlotsPerRow * 3, rows, GL_RGBA, GL_FLOAT,
                        &_table[size_t(_dirty_lo) * kSlotsPerRow * 12]);
        _uploaded += std::int64_t(rows) * kSlotsPerRow * 12 * 4;
    }
    // An empty range: low lies above high, so the first changed row sets both ends through min and
    // max.
    _dirty_lo = 1 << 30;
    _dirty_hi = -1;
    glActiveTexture(GL_TEXTURE0);
}

// Gives a batch its range of indices, reusing last frame's when the batch consists of the same
// pieces. The hash only finds the candidate; the comparison of the pieces decides. The items must
// have been uploaded before this, as their vertex bases are read here.
void Renderer::_resolve(Batch& b) {
    std::uint64_t h = 14695981039346656037ull;
    for (const Piece& p : b.pieces) {
        h = mix(h, std::uint64_t(reinterpret_cast<std::uintptr_t>(p.item)));
        h = mix(mix(h, p.serial), p.cmd);
    }
    // A different list under the same hash, already drawn this frame, must keep its indices.
    auto it = _batch_cache.find(h);
    while (it != _batch_cache.end() && it->second.seen == _frame && it->second.pieces != b.pieces)
        it = _batch_cache.find(++h);
    if (it != _batch_cache.end() && it->second.pieces == b.pieces) {
        it->second.seen = _frame;
        b.ibase = it->second.ibase;
        b.icount = it->second.icount;
        return;
    }
    // The entry found holds another list that this frame has not used, so its range is given back
    // and the entry overwritten.
    if (it != _batch_cache.end()) _indices->release(it->second.ibase, it->second.icount);
    thread_local std::vector<std::uint32_t> idx;
    idx.clear();
    for (const Piece& p : b.pieces) {
        const ItemGpu& g = _items_gpu.at(p.item);
        const DrawList& dl = p.item->draw_list();
        const DrawCmd& cmd = dl.commands()[p.cmd];
        // A draw list counts its vertices from zero, while the buffer holds many items: with a
        // base of 400, local indices 0, 1, 2 become 400, 401, 402.
        for (std::uint32_t k = 0; k < cmd.count; ++k)
            idx.push_back(g.vbase + dl.indices()[cmd.first + k]);
    }
    CachedBatch& c = _batch_cache[h];
    c.pieces = b.pieces;
    c.icount = std::uint32_t(idx.size());
    // An empty list takes no range. Its count of 0 makes _draw skip the batch and makes a later
    // release do nothing.
    c.ibase = c.icount ? _indices->put(*this, idx.data(), c.icount) : 0;
    c.seen = _frame;
    b.ibase = c.ibase;
    b.icount = c.icount;
    _uploaded += std::int64_t(idx.size() * sizeof(std::uint32_t));
}

// Gives back what is no longer used, at the end of a frame when its draws have been issued. Kept
// layers survive 120 frames without use; batches go as soon as one frame does without them, since
// they are cheap to build again from the item records.
void Renderer::_sweep() {
    for (auto it = _kept.begin(); it != _kept.end();) {
        if (_frame - it->second.seen > 120) {
            _free_kept(it->second);
            it = _kept.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = _batch_cache.begin(); it != _batch_cache.end();) {
        if (it->second.seen != _frame) {
            _indices->release(it->second.ibase, it->second.icount);
            it = _batch_cache.erase(it);
        } else {
            ++it;
        }
    }
    // Freed items give their memory back; hidden ones keep it for when they show again.
    if (_frame % 60 == 0) {
        for (auto it = _items_gpu.begin(); it != _items_gpu.end();) {
            if (it->second.life.expired()) {
                _release(it->second);
                it = _items_gpu.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second.page.expired()) {
            glDeleteTextures(1, &it->second.id);
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

// Issues the batches in order into the framebuffer and viewport that the caller has set up. For
// lights, px is still the full size: positions are mapped to clip space with it, and the smaller
// viewport does the halving. Material uniforms, clipping, stencil and screen reads apply to
// ordinary items only.
void Renderer::_draw(std::span<Batch> batches, const QSize& px, double time, bool lights) {
    Program* current = nullptr;
    for (Batch& b : batches) {
        if (b.icount == 0) continue;
        Program* p = b.program;
        if (p != current) {
            p->gl->bind();
            p->gl->setUniformValue(p->screen, float(px.width()), float(px.height()));
            p->gl->setUniformValue(p->time, float(time));
            current = p;
            _animated = _animated || p->uses_time;
        }
        // Sets the layer's uniforms at most once per program and layer. Any change to _canvas,
        // _layer_mod or _light_rect must raise _layer_serial, or programs already used keep the
        // previous layer's values.
        if (p->layer_serial != _layer_serial) {
            p->gl->setUniformValue(p->canvas_x, _canvas[0], _canvas[1], _canvas[2]);
            p->gl->setUniformValue(p->canvas_y, _canvas[3], _canvas[4], _canvas[5]);
            // Lights are drawn without the layer's tint, because the lit shaders add them to that
            // tint later.
            const Color m = lights ? Color() : _layer_mod;
            p->gl->setUniformValue(p->modulate, m.r, m.g, m.b, m.a);
            if (p->light_rect >= 0) {
                p->gl->setUniformValue(p->light_rect, _light_rect[0], _light_rect[1],
                                       _light_rect[2], _light_rect[3]);
            }
            p->layer_serial = _layer_serial;
        }
        // Set for each batch, as materials with the same shader text share a program that may
        // still hold the values of another.
        if (b.material && !lights) {
            for (auto u = b.material->uniforms.begin(); u != b.material->uniforms.end(); ++u) {
                auto loc_it = p->locations.find(u.key());
                if (loc_it == p->locations.end()) {
                    loc_it = p->locations.emplace(u.key(), p->gl->uniformLocation(u.key())).first;
                }
                const int loc = loc_it->second;
                if (loc < 0) continue;
                const QVariant& v = u.value();
                // The value's type picks the GL call, so it must agree with the declaration in the
                // shader: Color for a vec4, QPointF for a vec2, an int or bool for an int or bool,
                // and other numbers for a float. GL rejects a mismatch and leaves the uniform as
                // it was.
                if (v.metaType().id() == qMetaTypeId<Color>()) {
                    const Color c = v.value<Color>();
                    p->gl->setUniformValue(loc, c.r, c.g, c.b, c.a);
                } else if (v.metaType().id() == QMetaType::QPointF) {
                    p->gl->setUniformValue(loc, float(v.toPointF().x()), float(v.toPointF().y()));
                } else if (v.metaType().id() == QMetaType::Int ||
                           v.metaType().id() == QMetaType::Bool) {
                    p->gl->setUniformValue(loc, v.toInt());
                } else {
                    p->gl->setUniformValue(loc, v.toFloat());
                }
            }
        }
        // Lights add up, each weighted by its alpha, while the alpha of the buffer stays as it
        // was.
        if (lights) {
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        } else {
            switch (b.material ? b.material->blend : BlendMode::Mix) {
                // Colour is weighted by alpha but alpha itself is not, which leaves premultiplied
                // colours in a transparent target. Half-transparent red over nothing is stored as
                // (0.5, 0, 0, 0.5), and _put_kept then lays it over blue as (0.5, 0, 0.5), the
                // same as drawing it there directly.
                case BlendMode::Mix:
                    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                        GL_ONE_MINUS_SRC_ALPHA);
                    break;
                // Alpha is left alone, so in a still layer's texture the added colour carries no
                // coverage of its own and still adds to what lies below when the texture is put
                // on.
                case BlendMode::Add:
                    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
                    break;
                case BlendMode::Multiply:
                    glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
                    break;
            }
        }
        if (b.material && b.material->cover_once && !lights) {
            // A reference of its own: the pixels of earlier items do not hold this one back.
            // The stencil is cleared when a frame first needs it: most frames never do.
            if (++_stencil_ref > 255) {
                // glClear obeys the scissor, so a clip left from an earlier batch would leave old
                // marks outside it.
                glDisable(GL_SCISSOR_TEST);
                glClear(GL_STENCIL_BUFFER_BIT);
                _stencil_ref = 1;
            }
            glEnable(GL_STENCIL_TEST);
            // A pixel passes until it has been marked with this batch's number, so overlapping
            // triangles within the batch paint it once.
            glStencilFunc(GL_NOTEQUAL, _stencil_ref, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        if (b.clipped && !lights) {
            glEnable(GL_SCISSOR_TEST);
            // GL counts rows from the bottom: on a target 600 high, a clip at y 100 with height 50
            // starts at 450. Sizes are held at zero or more because GL rejects a negative one.
            glScissor(b.scissor.x(), px.height() - b.scissor.y() - b.scissor.height(),
                      std::max(0, b.scissor.width()), std::max(0, b.scissor.height()));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        if (b.material && b.material->reads_screen && !lights) {
            // What was drawn so far, for this item to read.
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, _screen_tex);
            if (_screen_size != px) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, px.width(), px.height(), 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, nullptr);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                _screen_size = px;
            }
            // Layers with such items are neither kept nor held still, so what has been drawn so
            // far is in the target itself. The copy is taken before the batch is drawn, as a
            // shader cannot reliably read the surface it is writing to.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(_target_fbo));
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, px.width(), px.height());
            glActiveTexture(GL_TEXTURE0);
        }
        _texture(b.page);
        const bool mips = b.page->mip_levels() > 0;
        // Nearest filtering wins even on a page with mipmaps. The mipmap sampler is chosen only
        // for pages that have levels, since without them the texture would be incomplete for it.
        unsigned sampler = _samplers[b.filter == TextureFilter::Nearest ? 0 : mips ? 2 : 1];
        // The cap on the level of detail belongs to the sampler, so one is made for each distinct
        // cap and kept. A material with a max_lod of 1000 or more uses the shared sampler.
        if (mips && b.filter != TextureFilter::Nearest && b.material && b.material->max_lod < 1000) {
            unsigned& capped = _lod_samplers[b.material->max_lod];
            if (!capped) {
                glGenSamplers(1, &capped);
                glSamplerParameteri(capped, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
                glSamplerParameteri(capped, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glSamplerParameteri(capped, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glSamplerParameteri(capped, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glSamplerParameterf(capped, GL_TEXTURE_MAX_LOD, b.material->max_lod);
            }
            sampler = capped;
        }
        glBindSampler(0, sampler);
        // With an index buffer bound, the pointer argument is a byte offset into it, hence the
        // multiplication.
        glDrawElements(
            GL_TRIANGLES, GLsizei(b.icount), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(std::uintptr_t(b.ibase) * sizeof(std::uint32_t)));
        ++_draw_calls;
    }
}

// Draws a layer into its own texture and builds the triangles by which _put_kept will show it. It
// relies on begin_pass having set the canvas transform and tint for this layer. The areas are in
// target pixels.
void Renderer::_keep_layer(KeptLayer& k, std::span<Batch> batches, const QSize& px, double time,
                           const std::vector<QRectF>& areas) {
    // Only the tiles its items touch are put on again: a full-screen copy costs a software
    // rasteriser as much as drawing a sparse layer itself.
    constexpr int kTile = 32;
    const int cols = (px.width() + kTile - 1) / kTile, rows = (px.height() + kTile - 1) / kTile;
    std::vector<std::uint8_t> touched(size_t(cols) * size_t(rows), 0);
    for (const QRectF& a : areas) {
        // An area from 40 to 70 pixels touches tiles 1 and 2, which span pixels 32 to 96. Clamping
        // to the grid handles items that reach past an edge of the target.
        const int x0 = std::max(0, int(std::floor(a.left())) / kTile);
        const int y0 = std::max(0, int(std::floor(a.top())) / kTile);
        const int x1 = std::min(cols - 1, int(std::ceil(a.right())) / kTile);
        const int y1 = std::min(rows - 1, int(std::ceil(a.bottom())) / kTile);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                touched[size_t(y) * size_t(cols) + size_t(x)] = 1;
    }
    std::vector<float> tris;
    // The last tile may stick out of the target, so its edge is cut back: at a width of 100 the
    // fourth tile would end at 128 and ends at 100 instead.
    auto ndc_x = [&](int x) { return float(std::min(x, px.width())) / float(px.width()) * 2 - 1; };
    auto ndc_y = [&](int y) {
        return 1 - float(std::min(y, px.height())) / float(px.height()) * 2;
    };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols;) {
            if (!touched[size_t(y) * size_t(cols) + size_t(x)]) {
                ++x;
                continue;
            }
            // Touched tiles next to each other in a row become one quad, which keeps the vertex
            // count low for wide items.
            int end = x;
            while (end < cols && touched[size_t(y) * size_t(cols) + size_t(end)])
                ++end;
            const float l = ndc_x(x * kTile), r = ndc_x(end * kTile);
            const float t = ndc_y(y * kTile), b = ndc_y((y + 1) * kTile);
            tris.insert(tris.end(), {l, t, r, t, l, b, r, t, r, b, l, b});
            x = end;
        }
    }
    if (!k.vbo) glGenBuffers(1, &k.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, k.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(tris.size() * sizeof(float)), tris.data(),
                 GL_STATIC_DRAW);
    k.vertices = int(tris.size() / 2);
    if (!k.fbo || k.size != px) {
        if (!k.fbo) {
            glGenFramebuffers(1, &k.fbo);
            glGenTextures(1, &k.tex);
        }
        glBindTexture(GL_TEXTURE_2D, k.tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, px.width(), px.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, k.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, k.tex, 0);
        k.size = px;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, k.fbo);
    glDisable(GL_SCISSOR_TEST);
    // Starts fully transparent, so that pixels in a touched tile which no item covers leave the
    // target unchanged when the texture is put on.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    _draw(batches, px, time, false);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_target_fbo));
    k.ready = true;
}

// Puts a kept layer onto the bound target with a single draw call.
void Renderer::_put_kept(const KeptLayer& k, const QSize& px) {
    if (k.vertices == 0) return;
    if (!_composite)
        _composite = screen_program(kCompositeVertex, kCompositeFragment, "u_layer", 0, "layer");
    if (!_composite_vao) {
        glGenVertexArrays(1, &_composite_vao);
        glBindVertexArray(_composite_vao);
        glEnableVertexAttribArray(0);
    }
    _composite->bind();
    glBindVertexArray(_composite_vao);
    glBindBuffer(GL_ARRAY_BUFFER, k.vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glViewport(0, 0, px.width(), px.height());
    glDisable(GL_SCISSOR_TEST);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    // A mipmap sampler left bound by _draw would make this texture, which has only a base level,
    // incomplete. Without a sampler object its own nearest filter counts.
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, k.tex);
    glDrawArrays(GL_TRIANGLES, 0, k.vertices);
    ++_draw_calls;
    // _draw expects the shared vertex array to be bound and does not bind it itself.
    glBindVertexArray(_vao);
    // The next layer's programs set their uniforms again.
    ++_layer_serial;
}

// Applies to the whole process: from the next render on, no layer is lit afterwards, and lit items
// sample the light buffer in their own shaders.
void Renderer::set_light_per_item(bool on) {
    g_light_per_item = on;
}

// Multiplies the pixels in the area, once each, by the layer's colour plus the lights. It must
// follow the layer's items directly, while the layer's light buffer is bound on unit 1 and
// _layer_mod is still its own.
void Renderer::_light_pass(const QRect& area, const QSize& px) {
    if (area.isEmpty()) return;
    if (!_lighting) {
        _lighting =
            screen_program(kLightPassVertex, kLightPassFragment, "u_lights", 1, "light pass");
        glGenBuffers(1, &_lighting_vbo);
    }
    if (!_composite_vao) {
        glGenVertexArrays(1, &_composite_vao);
        glBindVertexArray(_composite_vao);
        glEnableVertexAttribArray(0);
    }
    const auto nx = [&](int x) { return float(x) / float(px.width()) * 2 - 1; };
    const auto ny = [&](int y) { return 1 - float(y) / float(px.height()) * 2; };
    // QRect's right and bottom are the last pixels inside: a rectangle at 10 with width 20 has a
    // right of 29, while its edge lies at 30.
    const float l = nx(area.left()), r = nx(area.right() + 1);
    const float t = ny(area.top()), b = ny(area.bottom() + 1);
    const float quad[12] = {l, t, r, t, l, b, r, t, r, b, l, b};
    _lighting->bind();
    _lighting->setUniformValue("u_screen", float(px.width()), float(px.height()));
    _lighting->setUniformValue("u_modulate", _layer_mod.r, _layer_mod.g, _layer_mod.b);
    glBindVertexArray(_composite_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _lighting_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    // The vertex array is shared with _put_kept, which points it at another buffer, so both set
    // the pointer on each use.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glBlendFuncSeparate(GL_DST_COLOR, GL_SRC_ALPHA, GL_ZERO, GL_ONE);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    ++_draw_calls;
    glBindVertexArray(_vao);
    ++_layer_serial;
}

// Draws one frame into the framebuffer bound on entry; stretch is the number of pixels to a canvas
// unit. The order matters: gather the layers, send the item table, build the indices, make the
// off-screen textures, then draw on the target, and sweep last.
void Renderer::render(const std::vector<LayerDraw>& layers, const QSize& px, double stretch,
                      const Color& clear, double time) {
    if (!_ready) _init();
    QElapsedTimer prepare;
    prepare.start();
    ++_frame;
    _draw_calls = _items = _culled = 0;
    _uploaded = 0;
    _animated = false;
    // The target need not be framebuffer 0, so its name is read here and bound again after each
    // off-screen step.
    GLint target = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    _target_fbo = target;
    if (!_screen_tex) glGenTextures(1, &_screen_tex);

    // Gather: upload what was recorded anew, fill the item table, cut the draws.
    struct Pass {
        // Half-open ranges into _light_batches and _batches. Indices are used because both lists
        // still grow while passes are gathered.
        size_t light_from, light_to, from, to;
        float canvas[6];
        Color modulate;
        const CanvasLayer* node;
        std::uint64_t signature;
        bool keepable;
        bool still;
        bool later;
        std::vector<QRectF> areas;  // where its items draw, in pixels
        QRectF light_area;          // where its lights draw
    };
    std::vector<Pass> passes;
    _batches.clear();
    _light_batches.clear();
    const QTransform to_px = QTransform::fromScale(stretch, stretch);
    const double w = px.width(), h = px.height();
    for (size_t li = 0; li < layers.size(); ++li) {
        const LayerDraw& layer = layers[li];
        // In Qt the left transform applies first, so this goes from layer to canvas and then to
        // pixels.
        const QTransform lxf = layer.xf * to_px;
        // The six canvas numbers form two rows of three, one for x and one for y. QTransform
        // multiplies a row vector, so x takes m11, m21 and dx.
        Pass pass{_light_batches.size(),
                  0,
                  _batches.size(),
                  0,
                  {float(lxf.m11()), float(lxf.m21()), float(lxf.dx()), float(lxf.m12()),
                   float(lxf.m22()), float(lxf.dy())},
                  layer.modulate,
                  layer.node,
                  mix(mix_layer(14695981039346656037ull, layer),
                      std::uint64_t(px.width()) << 32 | std::uint64_t(px.height())),
                  true,
                  layer.still,
                  false,
                  {},
                  {}};
        bool has_lights = false;
        // Lit afterwards unless an item's blending is not linear in what lies under it, or
        // it reads the screen or the stencil. A still layer is drawn once: not worth it.
        // A tint with alpha lets what is under the layer through.
        bool later = layer.covered && layer.modulate.a >= 1 && !layer.still && !g_light_per_item;
        for (const ItemDraw& it : layer.items) {
            if (it.item->draw_list().empty()) continue;
            if (qobject_cast<const PointLight2D*>(it.item)) has_lights = true;
            const Material* m = it.item->material.get();
            if (m && (m->blend == BlendMode::Multiply || m->reads_screen || m->cover_once))
                later = false;
        }
        // Without a light item there is nothing for a later pass to add, so the layer is drawn
        // plainly.
        pass.later = later = later && has_lights;
        for (const ItemDraw& it : layer.items) {
            const DrawList& dl = it.item->draw_list();
            if (dl.empty()) continue;
            const QRectF b = (it.xf * lxf).mapRect(dl.bounds());
            QRect scissor;
            if (it.clipped) {
                const QRectF c = lxf.mapRect(it.clip);
                scissor = QRect(int(std::floor(c.left())), int(std::floor(c.top())),
                                int(std::ceil(c.width())), int(std::ceil(c.height())));
            }
            // Out of view, or clipped away: skipped.
            if (b.right() < -1 || b.bottom() < -1 || b.left() > w + 1 || b.top() > h + 1 ||
                (it.clipped && !QRectF(scissor).adjusted(-1, -1, 1, 1).intersects(b))) {
                ++_culled;
                continue;
            }
            const bool light = qobject_cast<const PointLight2D*>(it.item) != nullptr;
            pass.areas.push_back(it.clipped ? b.intersected(QRectF(scissor)) : b);
            if (light) pass.light_area |= pass.areas.back();
            ItemGpu& g = _upload(it.item);
            ++_items;
            const QTransform& x = it.xf;
            const float lit = has_lights && !light && !it.item->ignore_lights ? 1.0f : 0.0f;
            const float e[12] = {float(x.m11()),
                                 float(x.m12()),
                                 float(x.m21()),
                                 float(x.m22()),
                                 float(x.dx()),
                                 float(x.dy()),
                                 lit,
                                 0.0f,
                                 it.color.r,
                                 it.color.g,
                                 it.color.b,
                                 it.color.a};
            _write_slot(g.slot, e);
            const Material* mat = light ? nullptr : it.item->material.get();
            // Where a layer is lit afterwards, items that take no light need the shielded tone to
            // undo the coming pass. In other layers the plain tone already gives them the layer's
            // colour alone.
            const Tone tone = light     ? Tone::Plain
                              : later   ? (lit > 0 ? Tone::Later : Tone::Shielded)
                              : lit > 0 ? Tone::Lit
                                        : Tone::Plain;
            Program* prog = _program(mat, tone);
            // Kept in a texture only when drawing it there and putting that on gives the
            // same picture: plain blending, no lights, nothing read from the clock or screen.
            if (light || has_lights || prog->uses_time ||
                (mat && (mat->blend != BlendMode::Mix || mat->reads_screen || mat->cover_once))) {
                pass.keepable = false;
            }
            // Held still, lights and motion come out as they stood; a multiply or a screen
            // read would not come out of a texture as drawn, so such a layer moves on.
            // (A texture has no stencil for drawing each pixel once, either.)
            if (mat && (mat->blend == BlendMode::Multiply || mat->reads_screen || mat->cover_once))
                pass.still = false;
            // Lights are listed apart because they go into the light buffer before the layer's
            // items are drawn.
            auto& list = light ? _light_batches : _batches;
            const size_t first_of_layer = light ? pass.light_from : pass.from;
            const bool alone = mat && (mat->reads_screen || mat->cover_once);
            for (std::uint32_t k = 0; k < dl.commands().size(); ++k) {
                const DrawCmd& cmd = dl.commands()[k];
                // A command joins only the batch just before it, so drawing order is kept.
                // Program, material, page, filter and clip must agree; transform and colour need
                // not, as the table holds them for each item. The test on the list's size stops a
                // batch from reaching back into the previous layer.
                const bool same = list.size() > first_of_layer && !alone &&
                                  list.back().program == prog && list.back().material == mat &&
                                  !(list.back().material && (list.back().material->reads_screen ||
                                                             list.back().material->cover_once)) &&
                                  list.back().page == cmd.page &&
                                  list.back().filter == it.item->texture_filter &&
                                  list.back().clipped == it.clipped &&
                                  (!it.clipped || list.back().scissor == scissor);
                if (!same) {
                    list.push_back({prog,
                                    mat,
                                    cmd.page,
                                    it.item->texture_filter,
                                    it.clipped,
                                    scissor,
                                    int(li),
                                    {},
                                    0,
                                    0,
                                    0});
                }
                list.back().pieces.push_back({it.item, g.serial, k});
            }
        }
        pass.light_to = _light_batches.size();
        pass.to = _batches.size();
        passes.push_back(pass);
    }
    // Slots and vertex bases are settled only once the loop is done. Indices are built before the
    // vertex array is set up below, since building them may replace the index buffer.
    _flush_table();
    for (Batch& b : _light_batches)
        _resolve(b);
    for (Batch& b : _batches)
        _resolve(b);
    _prepare_ms = double(prepare.nsecsElapsed()) / 1e6;

    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(_vao);
    if (_vao_vbo != _verts->buffer || _vao_ibo != _indices->buffer) {
        glBindBuffer(GL_ARRAY_BUFFER, _verts->buffer);
        const auto stride = GLsizei(sizeof(GpuVertex));
        for (GLuint a = 0; a < 4; ++a)
            glEnableVertexAttribArray(a);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(GpuVertex, u)));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(GpuVertex, r)));
        // The integer form hands the slot over as the uint that the shader declares; the ordinary
        // form would convert it to float.
        glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, stride,
                               reinterpret_cast<const void*>(offsetof(GpuVertex, slot)));
        // The element buffer binding is part of the vertex array, so this has to happen while _vao
        // is bound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indices->buffer);
        _vao_vbo = _verts->buffer;
        _vao_ibo = _indices->buffer;
    }
    glEnable(GL_BLEND);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, _table_tex);
    glActiveTexture(GL_TEXTURE0);

    // What a pass does on the screen, decided with everything drawn off-screen first: a
    // software rasteriser that turns to another target halfway through writes the screen's
    // pixels out and reads them back in again.
    enum class Act { Draw, Lit, Put };
    std::vector<Act> acts(passes.size(), Act::Draw);
    std::vector<unsigned> light_of(passes.size(), _black_tex);
    size_t lit_count = 0;
    // Makes a layer the current one for _draw and _light_pass and returns the pixels its lights
    // can reach. Both loops below call it, as the first leaves the last layer's values behind.
    auto begin_pass = [&](const Pass& pass) {
        std::memcpy(_canvas, pass.canvas, sizeof _canvas);
        _layer_mod = pass.modulate;
        ++_layer_serial;
        // The light buffer is half the screen's size and read with linear filtering: a light
        // reaches a couple of pixels past its own bounds.
        const QRect reach = pass.light_area.toAlignedRect().adjusted(-4, -4, 4, 4).intersected(
            QRect(QPoint(0, 0), px));
        // No fragment lies inside a rectangle of zeros, so items lit afterwards take the layer's
        // colour in their own shader, and _light_pass gets an empty area and draws nothing.
        if (reach.isEmpty()) {
            std::fill(std::begin(_light_rect), std::end(_light_rect), 0.0f);
        } else {
            // Half-open edges counted from the bottom, as gl_FragCoord is: on a target 600 high,
            // rows 100 to 199 become 400 to 500.
            _light_rect[0] = float(reach.left());
            _light_rect[1] = float(px.height() - reach.bottom() - 1);
            _light_rect[2] = float(reach.right() + 1);
            _light_rect[3] = float(px.height() - reach.top());
        }
        return reach;
    };
    auto bind_lights = [&](unsigned tex) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, tex);
        glActiveTexture(GL_TEXTURE0);
    };
    for (size_t pi = 0; pi < passes.size(); ++pi) {
        const Pass& pass = passes[pi];
        begin_pass(pass);
        const auto still_it = pass.still ? _kept.find(pass.node) : _kept.end();
        // A still layer that already has a texture of the right size needs no lights drawn, as
        // they are in its picture.
        const bool still_ready =
            still_it != _kept.end() && still_it->second.ready && still_it->second.size == px;
        if (pass.light_to > pass.light_from && !still_ready) {
            // Each lit layer gets a buffer of its own, because all light buffers are filled before
            // the first layer goes on the target. Later frames reuse them in order.
            if (_lights.size() <= lit_count) _lights.emplace_back();
            LightBuffer& lb = _lights[lit_count++];
            // Rounds up so that an odd size keeps its last pixel covered: 1281 becomes 641.
            const QSize ls((px.width() + 1) / 2, (px.height() + 1) / 2);
            if (!lb.fbo) {
                glGenFramebuffers(1, &lb.fbo);
                glGenTextures(1, &lb.tex);
            }
            if (lb.size != ls) {
                const bool es = QOpenGLContext::currentContext()->isOpenGLES();
                glBindTexture(GL_TEXTURE_2D, lb.tex);
                // Lights brighter than 1 stay brighter where the buffer can hold it.
                glTexImage2D(GL_TEXTURE_2D, 0, es ? GL_RGBA8 : GL_RGBA16F, ls.width(), ls.height(),
                             0, GL_RGBA, es ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glBindFramebuffer(GL_FRAMEBUFFER, lb.fbo);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, lb.tex,
                                       0);
                lb.size = ls;
            }
            glBindFramebuffer(GL_FRAMEBUFFER, lb.fbo);
            glViewport(0, 0, ls.width(), ls.height());
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            _draw(
                std::span(_light_batches).subspan(pass.light_from, pass.light_to - pass.light_from),
                px, time, true);
            // The plain program now holds the lights' untinted modulate; a new serial makes it
            // take the layer's own for the items.
            ++_layer_serial;
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_target_fbo));
            glViewport(0, 0, px.width(), px.height());
            light_of[pi] = lb.tex;
        }
        bind_lights(light_of[pi]);
        const auto batches = std::span(_batches).subspan(pass.from, pass.to - pass.from);
        if (batches.empty()) continue;
        if (pass.still) {
            KeptLayer& k = _kept[pass.node];
            k.seen = _frame;
            if (!still_ready) {
                _keep_layer(k, batches, px, time, pass.areas);
                k.signature = 0;  // drawn anew once it moves on
                ++_layer_serial;
            }
            acts[pi] = Act::Put;
            continue;
        }
        if (pass.later) {
            acts[pi] = Act::Lit;
            continue;
        }
        if (!pass.keepable) continue;
        KeptLayer& kept = _kept[pass.node];
        kept.seen = _frame;
        // A layer that changes from frame to frame is drawn directly; one that looks as it
        // did is drawn once into its texture and from then on put on whole. A change after a
        // rest (a clock's minute) is most likely followed by more rest: kept at once.
        if (kept.signature != pass.signature) {
            // A change at frame 10 with nothing kept is drawn directly, and an unchanged frame 11
            // fills the texture. A change at frame 40 comes more than one frame after the last, so
            // it is kept at once; another at frame 41 is drawn directly. The test must read ready
            // and changed before they are overwritten.
            const bool settled = kept.ready && _frame - kept.changed > 1;
            kept.signature = pass.signature;
            kept.changed = _frame;
            kept.ready = false;
            if (!settled) continue;
        }
        if (!kept.ready) {
            _keep_layer(kept, batches, px, time, pass.areas);
            ++_layer_serial;
        }
        acts[pi] = Act::Put;
    }

    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_target_fbo));
    glViewport(0, 0, px.width(), px.height());
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Lets the first cover_once batch step past 255, which clears the stencil and starts again
    // from 1.
    _stencil_ref = 255;

    for (size_t pi = 0; pi < passes.size(); ++pi) {
        const Pass& pass = passes[pi];
        const QRect reach = begin_pass(pass);
        bind_lights(light_of[pi]);
        const auto batches = std::span(_batches).subspan(pass.from, pass.to - pass.from);
        if (batches.empty()) continue;
        switch (acts[pi]) {
            case Act::Put:
                _put_kept(_kept[pass.node], px);
                break;
            case Act::Lit: {
                _draw(batches, px, time, false);
                QRectF area;
                for (const QRectF& a : pass.areas)
                    area |= a;
                // Cut to the lights' reach because outside it the items have already been
                // multiplied by the layer's colour, which would otherwise be applied twice.
                _light_pass(area.toAlignedRect().intersected(reach), px);
                break;
            }
            case Act::Draw:
                _draw(batches, px, time, false);
                break;
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    // Sampler and vertex array bindings outlast the frame and would affect whatever draws next in
    // this context.
    glBindSampler(0, 0);
    glBindVertexArray(0);
    _sweep();
}

// Stores the context only once it has been created and made current, so a null _ctx means that no
// drawing is possible: render then returns a null image and the counters return 0.
OffscreenRenderer::OffscreenRenderer() {
    _surface = std::make_unique<QOffscreenSurface>();
    _surface->setFormat(QSurfaceFormat::defaultFormat());
    _surface->create();
    auto ctx = std::make_unique<QOpenGLContext>();
    ctx->setFormat(QSurfaceFormat::defaultFormat());
    if (!ctx->create() || !ctx->makeCurrent(_surface.get())) return;
    _ctx = std::move(ctx);
    _renderer = std::make_unique<Renderer>();
    _ctx->doneCurrent();
}

// The framebuffer and the renderer delete GL objects, so they are destroyed while their own
// context is current, not later with the other members.
OffscreenRenderer::~OffscreenRenderer() {
    if (_ctx && _ctx->makeCurrent(_surface.get())) {
        _fbo.reset();
        _renderer.reset();
        _ctx->doneCurrent();
    }
}

int OffscreenRenderer::draw_calls() const {
    return _renderer ? _renderer->draw_calls() : 0;
}

int OffscreenRenderer::items() const {
    return _renderer ? _renderer->items_drawn() : 0;
}

// Draws the layers at one canvas unit to a pixel into an image of the given size. Returns a null
// image when there is no usable context, and also when read_back is false, where only the drawing
// itself is wanted.
QImage OffscreenRenderer::render(const std::vector<LayerDraw>& layers, const QSize& size,
                                 const Color& clear, double time, bool read_back) {
    // Called in the middle of a frame, perhaps while the window's context is current for its
    // own drawing: that one is made current again afterwards.
    QOpenGLContext* was = QOpenGLContext::currentContext();
    QSurface* was_surface = was ? was->surface() : nullptr;
    auto restore = [&] {
        _ctx->doneCurrent();
        if (was && was != _ctx.get() && was_surface) was->makeCurrent(was_surface);
    };
    if (!_ctx || !_ctx->makeCurrent(_surface.get())) return {};
    // Kept between calls of the same size. The old one is dropped before the new one is made so
    // that both are not held at once; the stencil attachment is there for cover_once materials.
    if (!_fbo || _fbo->size() != size) {
        _fbo.reset();
        _fbo = std::make_unique<QOpenGLFramebufferObject>(
            size, QOpenGLFramebufferObject::CombinedDepthStencil);
    }
    _fbo->bind();
    _renderer->render(layers, size, 1.0, clear, time);
    if (!read_back) {
        // Nothing is read back on this path, so this is what waits for the GPU to finish the
        // frame.
        _ctx->functions()->glFinish();
        _fbo->release();
        restore();
        return {};
    }
    QImage img = _fbo->toImage();
    _fbo->release();
    restore();
    // The framebuffer holds colours multiplied by alpha; the conversion divides it out again for
    // the caller.
    return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace tavu
