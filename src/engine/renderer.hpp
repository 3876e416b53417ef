#pragma once

#include "viewport.hpp"

#include <QImage>
#include <QOpenGLExtraFunctions>

#include <map>
#include <memory>
#include <unordered_map>

class QOpenGLShaderProgram;
class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLFramebufferObject;

namespace tavu {

// Draws a frame's layers with one streamed vertex buffer, cutting a new draw call only where
// the texture page, material, filter or clip changes. Needs a current OpenGL context.
class Renderer : protected QOpenGLExtraFunctions {
  public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void render(const std::vector<LayerDraw>& layers, const QSize& pixels, double stretch,
                const Color& clear, double time);
    int draw_calls() const { return _draw_calls; }
    int items_drawn() const { return _items; }

  private:
    struct Program;
    void _init();
    Program* _program(const Material* m);
    unsigned _texture(const std::shared_ptr<TexturePage>& page, TextureFilter filter);

    bool _ready = false;
    unsigned _vao = 0, _vbo = 0, _ibo = 0;
    std::map<QString, std::unique_ptr<Program>> _programs;
    struct Tex {
        unsigned id = 0;
        std::uint64_t version = 0;
        std::weak_ptr<TexturePage> page;
        int filter = -1;
    };
    std::unordered_map<std::uint64_t, Tex> _textures;
    int _draw_calls = 0, _items = 0;
};

// An off-screen OpenGL target for drawing a subtree into an image.
class OffscreenRenderer {
  public:
    OffscreenRenderer();
    ~OffscreenRenderer();
    bool valid() const { return _ctx != nullptr; }
    QImage render(const std::vector<LayerDraw>& layers, const QSize& size, const Color& clear,
                  double time, bool read_back = true);
    int draw_calls() const;
    int items() const;

  private:
    std::unique_ptr<QOffscreenSurface> _surface;
    std::unique_ptr<QOpenGLContext> _ctx;
    std::unique_ptr<QOpenGLFramebufferObject> _fbo;
    std::unique_ptr<Renderer> _renderer;
};

}  // namespace tavu
