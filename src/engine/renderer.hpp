#pragma once

#include "viewport.hpp"

#include <QImage>
#include <QOpenGLExtraFunctions>

#include <map>
#include <memory>
#include <span>
#include <unordered_map>

class QOpenGLShaderProgram;
class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLFramebufferObject;

namespace tavu {

// A hash of everything a frame shows (items, their lists, transforms, colours, clips, layer
// settings, material parameters, texture contents): equal hashes draw equal pictures, unless
// a shader reads the clock.
std::uint64_t frame_signature(const std::vector<LayerDraw>& layers, const QSize& pixels,
                              const Color& clear);

// Draws a frame's layers. Each item's recording lives in a GPU buffer, uploaded when the item
// records again; per frame an unchanged item costs its transform and colour (one entry of an
// item table the vertex shader reads) and its share of a draw. Draws are cut only where the
// texture page, material, filter or clip changes, and the index list of a draw is kept while
// its items stay the same. Items whose recorded bounds miss the view are skipped. Needs a
// current OpenGL context.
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
    // Items of the last frame skipped because they were out of view.
    int items_culled() const { return _culled; }
    // Bytes of vertices and indices the last frame sent to the GPU.
    std::int64_t uploaded_bytes() const { return _uploaded; }
    // Whether the last frame used a shader that reads the clock, so the next one differs even
    // when nothing else changed.
    bool animated() const { return _animated; }
    // Wall time of the last frame's own work before the driver draws: uploads, the item table
    // and cutting the draws (with a software GL, the driver's vertex work comes on top).
    double prepare_ms() const { return _prepare_ms; }
    // Light each lit item in its own shader instead of its layer in one pass afterwards:
    // the picture the pass must match, for comparing them. For every renderer.
    static void set_light_per_item(bool on);

    struct Program;
    struct Arena;

  private:
    // One item's recording on the GPU: where its vertices are, its slot in the item table, and
    // a serial that changes with every upload.
    struct ItemGpu {
        std::weak_ptr<int> life;
        std::uint64_t version = 0, serial = 0, seen = 0;
        std::uint32_t vbase = 0, vcount = 0;
        int slot = -1;
        bool placed = false;
    };
    // A piece of a draw: one command of one item.
    struct Piece {
        const CanvasItem* item;
        std::uint64_t serial;
        std::uint32_t cmd;
        bool operator==(const Piece&) const = default;
    };
    // One draw: its state and the pieces it takes, in order.
    struct Batch {
        Program* program;
        const Material* material;
        std::shared_ptr<TexturePage> page;
        TextureFilter filter;
        bool clipped;
        QRect scissor;
        int layer;
        std::vector<Piece> pieces;
        std::uint64_t hash = 0;
        std::uint32_t ibase = 0, icount = 0;
    };
    // The index list of a draw, kept while the same pieces are drawn together.
    struct CachedBatch {
        std::vector<Piece> pieces;
        std::uint32_t ibase = 0, icount = 0;
        std::uint64_t seen = 0;
    };
    // How an item takes the lights: not at all, itself, or through its layer's light pass
    // (Later: drawn unlit; Shielded: takes no light but sits in such a layer).
    enum class Tone { Plain, Lit, Later, Shielded };
    void _init();
    Program* _program(const Material* m, Tone tone);
    void _texture(const std::shared_ptr<TexturePage>& page);
    ItemGpu& _upload(const CanvasItem* item);
    void _release(ItemGpu& g);
    void _write_slot(int slot, const float (&e)[12]);
    void _flush_table();
    void _resolve(Batch& b);
    void _draw(std::span<Batch> batches, const QSize& px, double time, bool lights);
    void _sweep();
    // A layer kept in a texture while it looks the same from frame to frame.
    struct KeptLayer {
        std::uint64_t signature = 0, seen = 0, changed = 0;
        bool ready = false;
        unsigned fbo = 0, tex = 0, vbo = 0;
        int vertices = 0;  // of the tiles it covers
        QSize size;
    };
    void _keep_layer(KeptLayer& k, std::span<Batch> batches, const QSize& px, double time,
                     const std::vector<QRectF>& areas);
    void _put_kept(const KeptLayer& k, const QSize& px);
    void _light_pass(const QRect& area, const QSize& px);
    void _free_kept(KeptLayer& k);

    bool _ready = false;
    unsigned _vao = 0, _vao_vbo = 0, _vao_ibo = 0;
    std::unique_ptr<Arena> _verts, _indices;
    std::map<QString, std::unique_ptr<Program>> _programs;
    struct Tex {
        unsigned id = 0;
        std::uint64_t version = 0;
        std::weak_ptr<TexturePage> page;
        int mips = -1;
        QSize size;
    };
    std::unordered_map<std::uint64_t, Tex> _textures;
    unsigned _samplers[3] = {0, 0, 0};  // nearest, linear, linear with mipmaps
    std::map<float, unsigned> _lod_samplers;  // linear with mipmaps, down to a material's level
    std::unordered_map<const CanvasItem*, ItemGpu> _items_gpu;
    std::unordered_map<std::uint64_t, CachedBatch> _batch_cache;

    // The item table: 3 RGBA float texels a slot (transform, translation and flags, colour).
    unsigned _table_tex = 0;
    int _table_rows = 0;
    std::vector<float> _table;
    std::vector<int> _free_slots;
    int _next_slot = 0;
    int _dirty_lo = 1 << 30, _dirty_hi = -1;

    // Light buffers (half the screen's size), one for each layer with lights in a frame, the
    // copy of the screen for shaders that read it, and a black texture for layers without
    // lights.
    struct LightBuffer {
        unsigned fbo = 0, tex = 0;
        QSize size;
    };
    std::vector<LightBuffer> _lights;
    unsigned _screen_tex = 0, _black_tex = 0;
    QSize _screen_size;
    int _target_fbo = 0;

    // Per layer: canvas-to-pixel rows and colour multiply, given to each program once a layer.
    float _canvas[6] = {1, 0, 0, 0, 1, 0};
    Color _layer_mod;
    float _light_rect[4] = {0, 0, 0, 0};  // where the layer's lights reach, window pixels
    std::uint64_t _layer_serial = 0;

    std::vector<Batch> _batches, _light_batches;
    std::unordered_map<const CanvasLayer*, KeptLayer> _kept;
    std::unique_ptr<QOpenGLShaderProgram> _composite, _lighting;
    unsigned _composite_vao = 0, _lighting_vbo = 0;
    std::uint64_t _frame = 0;
    int _stencil_ref = 0;
    int _draw_calls = 0, _items = 0, _culled = 0;
    std::int64_t _uploaded = 0;
    double _prepare_ms = 0;
    bool _animated = false;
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
    const Renderer* renderer() const { return _renderer.get(); }

  private:
    std::unique_ptr<QOffscreenSurface> _surface;
    std::unique_ptr<QOpenGLContext> _ctx;
    std::unique_ptr<QOpenGLFramebufferObject> _fbo;
    std::unique_ptr<Renderer> _renderer;
};

}  // namespace tavu
