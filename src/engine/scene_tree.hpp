#pragma once

#include "node.hpp"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace tavu {

class Viewport;
class Tween;

// A one-shot timer on the frame clock, made by SceneTree::create_timer.
class SceneTreeTimer : public QObject {
    Q_OBJECT
  public:
    double time_left() const { return _left; }
    void set_time_left(double s) { _left = s; }
  signals:
    void timeout();

  private:
    friend class SceneTree;
    double _left = 0;
    bool _process_always = true;
    bool _done = false;
};

// A timer node: one-shot or repeating, counted on the frame clock, paused with its node.
class Timer : public Node {
    Q_OBJECT
  public:
    explicit Timer(const QString& name = "Timer");
    double wait_time = 1.0;
    bool one_shot = false;
    bool autostart = false;

    void start(double seconds = -1);
    void stop();
    bool is_stopped() const { return !_running; }
    double time_left() const { return _running ? _left : 0.0; }

    void _ready() override;
    void _process(double delta) override;
  signals:
    void timeout();

  private:
    double _left = 0;
    bool _running = false;
};

// The node tree and its frame loop. One frame: every node's step in tree order, timers and
// tweens, then the deferred calls, a pending scene change and the frees, then layout and recording.
// Nothing here sleeps or reads a clock: whoever drives the tree hands it the frame time.
class SceneTree : public QObject {
    Q_OBJECT
  public:
    using Factory = std::function<Node*()>;

    SceneTree();
    ~SceneTree() override;

    // The tree that the running program draws; the first one made.
    static SceneTree* main();

    Viewport* root() const { return _root; }

    void frame(double delta);
    double time() const { return _time; }
    double last_delta() const { return _last_delta; }
    std::uint64_t frame_count() const { return _frames; }

    bool is_paused() const { return _paused; }
    void set_paused(bool p) { _paused = p; }

    void call_deferred(std::function<void()> fn);
    // Runs fn once this frame's layout is done (sizes and positions final), before anything is
    // recorded; what it changes is laid out again in the same frame. Queued outside a frame,
    // it waits for the next one.
    void call_after_layout(std::function<void()> fn);
    void queue_delete(Node* n);
    SceneTreeTimer* create_timer(double seconds, bool process_always = true);
    Tween* create_tween();

    // Process-wide services: nodes under the root, made before the first scene in the order
    // they were declared, reached by name, untouched by scene changes.
    static void declare_service(const QString& name, Factory make);
    static void clear_declared_services();
    void start_services();
    void add_service(const QString& name, Node* service);
    Node* service(const QString& name) const;
    template <class T>
    T* service_as(const QString& name) const {
        return qobject_cast<T*>(service(name));
    }
    QStringList service_names() const { return _service_order; }

    // Scene roots by their path ("scenes/Main"); a change lands at the end of the frame.
    static void register_scene(const QString& path, Factory make);
    static bool has_scene(const QString& path);
    // A fresh root of a registered scene, not yet in any tree; none for an unknown path.
    static Node* instantiate(const QString& path);
    // Every registered path, sorted.
    static QStringList scene_names();
    int change_scene(const QString& path);
    void change_scene_to(Node* scene_root);
    Node* current_scene() const { return _current_scene; }

    // Internal: tweens and timers hook themselves in here.
    void _add_tween(Tween* t);
    // Internal: whether anything listens for drawn frames.
    bool _frames_awaited() const;
    // Internal: whether the last frame ran a tween or fired a timer: a change someone made,
    // not ambient motion, so the window keeps drawing at its full rate.
    bool _lively() const { return _lively_frame; }
    // Internal: runs the queued after-layout calls; false when there were none.
    bool _flush_after_layout();

  signals:
    void process_frame();
    void frame_prepared();
    void frame_drawn();
    void scene_changed();
    void close_requested();
    // Application lifecycle: sent to the background and back, window focus lost and regained.
    void app_paused();
    void app_resumed();
    void focus_lost();
    void focus_gained();
    void node_added(tavu::Node* node);

  private:
    void _step_timers(double delta);
    void _step_tweens(double delta);
    void _flush_deferred();
    void _apply_scene_change();
    void _flush_frees();

    Viewport* _root = nullptr;
    double _time = 0;
    double _last_delta = 0;
    std::uint64_t _frames = 0;
    bool _paused = false;
    std::vector<std::function<void()>> _deferred;
    std::vector<std::function<void()>> _after_layout;
    std::vector<QPointer<Node>> _free_queue;
    std::vector<std::unique_ptr<SceneTreeTimer>> _timers;
    std::vector<std::unique_ptr<Tween>> _tweens;
    QHash<QString, Node*> _services;
    QStringList _service_order;
    Node* _current_scene = nullptr;
    Node* _pending_scene = nullptr;
    bool _scene_change_pending = false;
    bool _lively_frame = false;
    // While nodes step: those that left the tree and those of them deleted, so a step never
    // touches a freed node, without a guard object for every node every frame.
    friend class Node;
    int _stepping = 0;
    std::unordered_set<Node*> _left;
    std::unordered_set<const Node*> _gone;
    size_t _last_order = 0;
};

}  // namespace tavu
