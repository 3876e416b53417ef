/*
 * Steps a node tree by one frame at a time and owns what lives on the frame clock around it.
 * Within a frame, nodes step first, then timers, then tweens; only after these do deferred calls,
 * the pending scene change and queued frees run, so the tree is reshaped at that late point unless
 * a step does it directly. Work asked for during a frame is parked in member lists that the later
 * stages drain. Service and scene factories live in process-wide tables shared by all trees.
 */
#include "scene_tree.hpp"

#include "tween.hpp"
#include "viewport.hpp"

#include <QMetaMethod>

#include <algorithm>

namespace tavu {

namespace {

// The first tree built claims this and gives it up in its destructor; a tree made while it is set
// never takes over.
SceneTree* g_main = nullptr;

struct Declared {
    QString name;
    SceneTree::Factory make;
};

// Built on first use, so a declaration made during static initialisation finds the list ready.
std::vector<Declared>& declared_services() {
    static std::vector<Declared> list;
    return list;
}

QHash<QString, SceneTree::Factory>& scene_registry() {
    static QHash<QString, SceneTree::Factory> map;
    return map;
}

// Pre-order: a node's step runs before its children's.
void collect(Node* n, std::vector<Node*>& out) {
    out.emplace_back(n);
    for (Node* c : n->children())
        collect(c, out);
}

}  // namespace

Timer::Timer(const QString& name) : Node(name) {}

// A positive value replaces wait_time and so also sets later repeats; zero or less reuses the
// current one. Calling it on a running timer restarts the count.
void Timer::start(double seconds) {
    if (seconds > 0) wait_time = seconds;
    _left = wait_time;
    _running = true;
    set_process(true);
}

// Processing stays switched on; _process just returns early until the next start.
void Timer::stop() {
    _running = false;
}

void Timer::_ready() {
    if (autostart) start();
}

void Timer::_process(double delta) {
    if (!_running) return;
    _left -= delta;
    if (_left > 0) return;
    if (one_shot) {
        _running = false;
    } else {
        // Keep the phase of a repeating timer; a long frame fires it once, not many times.
        _left += wait_time;
        // With wait_time 1 and 0.2 left, a delta of 0.5 gives -0.3, then 0.7 for the next round. A
        // delta of 2.5 gives -2.3, then -1.3, so the count restarts at 1.
        if (_left <= 0) _left = wait_time;
    }
    // Emitted last, so a handler that calls start() or stop() has the final say on the timer's
    // state.
    emit timeout();
}

SceneTree::SceneTree() {
    if (!g_main) g_main = this;
    _root = new Viewport();
    _root->set_name("root");
    _root->_propagate_enter(this);
    _root->_propagate_ready();
}

SceneTree::~SceneTree() {
    // Tweens and timers go while the nodes still exist. A pending scene without a parent belongs
    // to nobody else, so it is deleted here. The free queue comes after the root: queued nodes
    // that died with it read as null, and only the survivors are deleted.
    _tweens.clear();
    _timers.clear();
    if (_pending_scene && !_pending_scene->parent()) delete _pending_scene;
    _root->_propagate_exit();
    delete _root;
    _flush_frees();
    if (g_main == this) g_main = nullptr;
}

SceneTree* SceneTree::main() {
    return g_main;
}

void SceneTree::frame(double delta) {
    _last_delta = delta;
    _time += delta;
    ++_frames;
    _lively_frame = _scene_change_pending;
    emit process_frame();

    // The order is a snapshot, so nodes added by a step wait for the next frame and nodes removed
    // by one are skipped when their turn comes.
    std::vector<Node*> order;
    order.reserve(_last_order);
    collect(_root, order);
    _last_order = order.size();
    ++_stepping;
    for (Node* n : order) {
        // Must stay ahead of the other tests: a node in _gone is already deleted, and only its
        // address may be used.
        if (!_gone.empty() && _gone.contains(n)) continue;
        if (n->is_inside_tree() && n->is_processing() && !n->is_queued_for_deletion() &&
            n->can_process()) {
            n->_process(delta);
        }
    }
    // A step may itself call frame(); only the outermost one clears the sets, because its loop
    // still relies on them.
    if (--_stepping == 0) {
        for (Node* n : _left)
            n->_left_step = nullptr;
        _left.clear();
        _gone.clear();
    }
    _step_timers(delta);
    _step_tweens(delta);
    _flush_deferred();
    _apply_scene_change();
    // Catches calls queued by the scene swap or by scene_changed handlers. Frees follow, so nodes
    // queued for deletion by those calls also go in this frame.
    _flush_deferred();
    _flush_frees();
    _root->prepare_draw();
    emit frame_prepared();
}

void SceneTree::call_deferred(std::function<void()> fn) {
    _deferred.push_back(std::move(fn));
}

bool SceneTree::_frames_awaited() const {
    static const QMetaMethod drawn = QMetaMethod::fromSignal(&SceneTree::frame_drawn);
    return isSignalConnected(drawn);
}

void SceneTree::call_after_layout(std::function<void()> fn) {
    _after_layout.push_back(std::move(fn));
}

bool SceneTree::_flush_after_layout() {
    if (_after_layout.empty()) return false;
    // Calls queued by the batch land in the emptied list and wait for the next flush.
    auto batch = std::move(_after_layout);
    _after_layout.clear();
    for (auto& fn : batch)
        fn();
    return true;
}

void SceneTree::queue_delete(Node* n) {
    // Held as a QPointer, so a node queued twice, or deleted elsewhere first, reads as null at the
    // flush.
    _free_queue.emplace_back(n);
}

SceneTreeTimer* SceneTree::create_timer(double seconds, bool process_always) {
    auto t = std::make_unique<SceneTreeTimer>();
    t->_left = seconds;
    t->_process_always = process_always;
    _timers.push_back(std::move(t));
    // The tree keeps ownership; the pointer must not be used once the fired timer has been
    // deleted.
    return _timers.back().get();
}

Tween* SceneTree::create_tween() {
    auto* tw = new Tween(nullptr);
    _add_tween(tw);
    return tw;
}

void SceneTree::_add_tween(Tween* t) {
    _tweens.emplace_back(t);
}

void SceneTree::declare_service(const QString& name, Factory make) {
    declared_services().push_back({name, std::move(make)});
}

void SceneTree::clear_declared_services() {
    declared_services().clear();
}

void SceneTree::start_services() {
    for (auto& d : declared_services()) {
        // Names already present are skipped, so a second call starts only the services declared
        // since.
        if (_services.contains(d.name)) continue;
        Node* n = d.make();
        if (!n) continue;
        n->set_name(d.name);
        add_service(d.name, n);
    }
}

void SceneTree::add_service(const QString& name, Node* s) {
    _services.insert(name, s);
    _service_order.append(name);
    if (s->name().isEmpty()) s->set_name(name);
    // Services sit before any scene so they step first in every frame.
    int at = _current_scene ? _current_scene->index() : -1;
    _root->add_child(s, at);
}

Node* SceneTree::service(const QString& name) const {
    return _services.value(name, nullptr);
}

void SceneTree::register_scene(const QString& path, Factory make) {
    scene_registry().insert(path, std::move(make));
}

bool SceneTree::has_scene(const QString& path) {
    return scene_registry().contains(path);
}

Node* SceneTree::instantiate(const QString& path) {
    auto it = scene_registry().find(path);
    if (it == scene_registry().end()) return nullptr;
    Node* n = it.value()();
    // An unnamed root takes the last part of its path: "scenes/Main" becomes "Main".
    if (n && n->name().isEmpty()) n->set_name(path.section('/', -1));
    return n;
}

QStringList SceneTree::scene_names() {
    QStringList names = scene_registry().keys();
    names.sort();
    return names;
}

int SceneTree::change_scene(const QString& path) {
    if (!has_scene(path)) return code(Error::FileNotFound);
    Node* n = instantiate(path);
    if (!n) return code(Error::Failed);
    change_scene_to(n);
    return code(Error::Ok);
}

// The last request in a frame wins, and a replaced root that never got a parent is deleted.
// Passing null unloads the current scene and leaves none.
void SceneTree::change_scene_to(Node* scene_root) {
    if (_pending_scene && _pending_scene != scene_root && !_pending_scene->parent()) {
        delete _pending_scene;
    }
    _pending_scene = scene_root;
    _scene_change_pending = true;
}

void SceneTree::_step_timers(double delta) {
    // A handler may make timers (a coroutine resumed by one awaits the next): they start
    // with the next frame's step, and the list may grow under this loop.
    const size_t n = _timers.size();
    for (size_t i = 0; i < n; ++i) {
        SceneTreeTimer* t = _timers[i].get();
        if (t->_done) continue;
        if (_paused && !t->_process_always) continue;
        t->_left -= delta;
        if (t->_left <= 0) {
            t->_done = true;
            _lively_frame = true;
            emit t->timeout();
        }
    }
    // Queued listeners (awaiting coroutines) still need the timer when the loop runs next.
    for (auto& t : _timers) {
        if (t->_done) t.release()->deleteLater();
    }
    // release() left null slots behind for the fired timers; they are dropped here.
    std::erase(_timers, nullptr);
}

void SceneTree::_step_tweens(double delta) {
    // Tweens made while stepping start with the next frame's step.
    const size_t n = _tweens.size();
    for (size_t i = 0; i < n && i < _tweens.size(); ++i) {
        Tween* t = _tweens[i].get();
        if (!t) continue;
        const std::uint64_t before = t->_advances();
        t->_advance(delta, _paused);
        if (t->_advances() != before) _lively_frame = true;
    }
    for (auto& t : _tweens) {
        if (!t->is_valid()) t.release()->deleteLater();
    }
    std::erase(_tweens, nullptr);
}

void SceneTree::_flush_deferred() {
    // Calls queued by deferred calls run in the same flush; the cap stops a call that requeues
    // itself forever from hanging the frame.
    for (int round = 0; round < 64 && !_deferred.empty(); ++round) {
        auto batch = std::move(_deferred);
        _deferred.clear();
        for (auto& fn : batch)
            fn();
    }
}

void SceneTree::_apply_scene_change() {
    if (!_scene_change_pending) return;
    // Cleared before any node leaves or enters, so a change requested during the swap is kept for
    // the next frame.
    _scene_change_pending = false;
    Node* next = _pending_scene;
    _pending_scene = nullptr;
    if (_current_scene) {
        Node* old = _current_scene;
        _current_scene = nullptr;
        _root->remove_child(old);
        delete old;
    }
    if (next) {
        _current_scene = next;
        _root->add_child(next);
    }
    emit scene_changed();
}

void SceneTree::_flush_frees() {
    // Deleting a node may queue more, hence the loop until the queue stays empty.
    while (!_free_queue.empty()) {
        auto batch = std::move(_free_queue);
        _free_queue.clear();
        for (auto& ref : batch) {
            Node* n = ref.data();
            if (!n) continue;
            if (n == _current_scene) _current_scene = nullptr;
            // Leave the tree while still whole, so exit notifications reach the real type.
            if (Node* p = n->parent()) p->remove_child(n);
            // Scans all entries, since one node may be registered under several names.
            for (auto it = _services.begin(); it != _services.end();) {
                if (it.value() == n) {
                    _service_order.removeAll(it.key());
                    it = _services.erase(it);
                } else {
                    ++it;
                }
            }
            delete n;
        }
    }
}

}  // namespace tavu
