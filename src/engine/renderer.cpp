#include "renderer.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <cmath>

namespace tavu {

namespace {

const char* kVertex = R"(
in vec2 a_pos;
in vec2 a_uv;
in vec4 a_color;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
out vec2 v_pos;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    v_pos = a_pos;
    gl_Position = vec4(a_pos.x / u_screen.x * 2.0 - 1.0, 1.0 - a_pos.y / u_screen.y * 2.0, 0.0, 1.0);
}
)";

const char* kDefaultShade = R"(
vec4 shade(vec2 uv, vec4 color) { return texture(u_texture, uv) * color; }
)";

struct GpuVertex {
    float x, y, u, v, r, g, b, a;
};

struct Batch {
    const Material* material;
    std::uint64_t page;
    std::shared_ptr<TexturePage> page_ref;
    TextureFilter filter;
    bool clipped;
    QRect scissor;
    std::uint32_t first, count;
};

}  // namespace

struct Renderer::Program {
    std::unique_ptr<QOpenGLShaderProgram> gl;
    int screen = -1, time = -1, texture = -1;
    std::map<QString, int> uniforms;
};

Renderer::Renderer() = default;

Renderer::~Renderer() {
    if (!_ready || !QOpenGLContext::currentContext()) return;
    for (auto& [k, t] : _textures)
        glDeleteTextures(1, &t.id);
    glDeleteBuffers(1, &_vbo);
    glDeleteBuffers(1, &_ibo);
    glDeleteVertexArrays(1, &_vao);
}

void Renderer::_init() {
    initializeOpenGLFunctions();
    glGenVertexArrays(1, &_vao);
    glGenBuffers(1, &_vbo);
    glGenBuffers(1, &_ibo);
    _ready = true;
}

Renderer::Program* Renderer::_program(const Material* m) {
    const QString shade = (m && !m->shader.isEmpty()) ? m->shader : QString(kDefaultShade);
    auto it = _programs.find(shade);
    if (it != _programs.end()) return it->second.get();
    const bool es = QOpenGLContext::currentContext()->isOpenGLES();
    const QByteArray head =
        es ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
    const QByteArray frag = head +
                            "in vec2 v_uv;\nin vec4 v_color;\nin vec2 v_pos;\n"
                            "uniform sampler2D u_texture;\nuniform float u_time;\n"
                            "out vec4 frag_color;\n" +
                            shade.toUtf8() +
                            "\nvoid main() { frag_color = shade(v_uv, v_color); }\n";
    auto p = std::make_unique<Program>();
    p->gl = std::make_unique<QOpenGLShaderProgram>();
    bool ok = p->gl->addShaderFromSourceCode(QOpenGLShader::Vertex, head + kVertex) &&
              p->gl->addShaderFromSourceCode(QOpenGLShader::Fragment, frag);
    p->gl->bindAttributeLocation("a_pos", 0);
    p->gl->bindAttributeLocation("a_uv", 1);
    p->gl->bindAttributeLocation("a_color", 2);
    ok = ok && p->gl->link();
    if (!ok) {
        qWarning("renderer: shader failed: %s", qPrintable(p->gl->log()));
        if (shade != kDefaultShade) return _program(nullptr);
    }
    p->screen = p->gl->uniformLocation("u_screen");
    p->time = p->gl->uniformLocation("u_time");
    p->texture = p->gl->uniformLocation("u_texture");
    Program* raw = p.get();
    _programs.emplace(shade, std::move(p));
    return raw;
}

unsigned Renderer::_texture(const std::shared_ptr<TexturePage>& page, TextureFilter filter) {
    Tex& t = _textures[page->id()];
    if (!t.id) {
        glGenTextures(1, &t.id);
        t.page = page;
    }
    glBindTexture(GL_TEXTURE_2D, t.id);
    if (t.version != page->version()) {
        const QImage& img = page->image();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width(), img.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, img.constBits());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        t.version = page->version();
        t.filter = -1;
    }
    const int f = filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
    if (t.filter != f) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        t.filter = f;
    }
    return t.id;
}

void Renderer::render(const std::vector<LayerDraw>& layers, const QSize& px, double stretch,
                      const Color& clear, double time) {
    if (!_ready) _init();
    // Pages that no texture holds any more give their GPU memory back.
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second.page.expired()) {
            glDeleteTextures(1, &it->second.id);
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }

    std::vector<GpuVertex> verts;
    std::vector<std::uint32_t> idx;
    std::vector<Batch> batches;
    _items = 0;
    const QTransform to_px = QTransform::fromScale(stretch, stretch);
    for (const LayerDraw& layer : layers) {
        const QTransform lxf = layer.xf * to_px;
        for (const ItemDraw& it : layer.items) {
            const DrawList& dl = it.item->draw_list();
            if (dl.empty()) continue;
            ++_items;
            const QTransform xf = it.xf * lxf;
            const Color mul = it.color * layer.modulate;
            QRect scissor;
            if (it.clipped) {
                const QRectF c = lxf.mapRect(it.clip);
                scissor = QRect(int(std::floor(c.left())), int(std::floor(c.top())),
                                int(std::ceil(c.width())), int(std::ceil(c.height())));
            }
            const Material* mat = it.item->material.get();
            const auto base = std::uint32_t(verts.size());
            for (const Vertex& v : dl.vertices()) {
                const QPointF p = xf.map(QPointF(v.x, v.y));
                verts.push_back({float(p.x()), float(p.y()), v.u, v.v, v.c.r * mul.r, v.c.g * mul.g,
                                 v.c.b * mul.b, v.c.a * mul.a});
            }
            for (const DrawCmd& cmd : dl.commands()) {
                const bool same = !batches.empty() && batches.back().material == mat &&
                                  batches.back().page == cmd.page->id() &&
                                  batches.back().filter == it.item->texture_filter &&
                                  batches.back().clipped == it.clipped &&
                                  (!it.clipped || batches.back().scissor == scissor);
                if (!same) {
                    batches.push_back({mat, cmd.page->id(), cmd.page, it.item->texture_filter,
                                       it.clipped, scissor, std::uint32_t(idx.size()), 0});
                }
                for (std::uint32_t k = 0; k < cmd.count; ++k) {
                    idx.push_back(base + dl.indices()[cmd.first + k]);
                }
                batches.back().count += cmd.count;
            }
        }
    }

    glViewport(0, 0, px.width(), px.height());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT);
    _draw_calls = 0;
    if (batches.empty()) return;

    glBindVertexArray(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(GpuVertex)), verts.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(std::uint32_t)),
                 idx.data(), GL_STREAM_DRAW);
    const auto stride = GLsizei(sizeof(GpuVertex));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(4 * sizeof(float)));
    glEnable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);

    Program* current = nullptr;
    for (const Batch& b : batches) {
        Program* p = _program(b.material);
        if (p != current) {
            p->gl->bind();
            p->gl->setUniformValue(p->screen, float(px.width()), float(px.height()));
            p->gl->setUniformValue(p->time, float(time));
            p->gl->setUniformValue(p->texture, 0);
            current = p;
        }
        if (b.material) {
            for (auto u = b.material->uniforms.begin(); u != b.material->uniforms.end(); ++u) {
                const int loc = p->gl->uniformLocation(u.key());
                if (loc < 0) continue;
                const QVariant& v = u.value();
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
        switch (b.material ? b.material->blend : BlendMode::Mix) {
            case BlendMode::Mix:
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                    GL_ONE_MINUS_SRC_ALPHA);
                break;
            case BlendMode::Add:
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
                break;
            case BlendMode::Multiply:
                glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
                break;
        }
        if (b.clipped) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(b.scissor.x(), px.height() - b.scissor.y() - b.scissor.height(),
                      std::max(0, b.scissor.width()), std::max(0, b.scissor.height()));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        _texture(b.page_ref, b.filter);
        glDrawElements(
            GL_TRIANGLES, GLsizei(b.count), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(std::uintptr_t(b.first) * sizeof(std::uint32_t)));
        ++_draw_calls;
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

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

QImage OffscreenRenderer::render(const std::vector<LayerDraw>& layers, const QSize& size,
                                 const Color& clear, double time, bool read_back) {
    if (!_ctx || !_ctx->makeCurrent(_surface.get())) return {};
    if (!_fbo || _fbo->size() != size) {
        _fbo.reset();
        _fbo = std::make_unique<QOpenGLFramebufferObject>(size);
    }
    _fbo->bind();
    _renderer->render(layers, size, 1.0, clear, time);
    if (!read_back) {
        _ctx->functions()->glFinish();
        _fbo->release();
        _ctx->doneCurrent();
        return {};
    }
    QImage img = _fbo->toImage();
    _fbo->release();
    _ctx->doneCurrent();
    return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace tavu
