/*
 * Keeps the node hierarchy and carries each node into and out of a SceneTree. Attaching a subtree
 * to a node inside a tree runs two passes: enter goes from parent to children, then ready from
 * children to parent. Detaching runs the exit pass from the deepest nodes up. Hooks and signals
 * may change the hierarchy during a pass, so the passes walk copies of the child list and check
 * each child's state again.
 */
#include "node.hpp"

#include "scene_tree.hpp"
#include "tween.hpp"

#include <algorithm>

namespace tavu {

Node::Node(const QString& name) : _name(name) {}

Node::~Node() {
    // Read before the detach below, which clears _tree.
    SceneTree* stepping = _tree ? _tree : _left_step;
    if (_parent) _parent->remove_child(this);
    // Children go first, last one first, so none outlives the node it hangs under.
    while (!_children.empty()) {
        Node* c = _children.back();
        remove_child(c);
        delete c;
    }
    // Comes after the detach, because leaving a tree in mid-step puts this node into _left; the
    // pointer has to move from there to _gone before the memory goes.
    if (stepping && stepping->_stepping > 0) {
        stepping->_left.erase(this);
        stepping->_gone.insert(this);
    }
}

int Node::index() const {
    if (!_parent) return -1;
    auto& s = _parent->_children;
    return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

// Does nothing for a node that is already a child here, so reordering is move_child's job. A node
// with another parent is detached from it first.
void Node::add_child(Node* n, int at) {
    if (!n || n == this || n->_parent == this) return;
    if (n->_parent) n->_parent->remove_child(n);
    if (at < 0 || at > child_count()) {
        _children.push_back(n);
    } else {
        _children.insert(_children.begin() + at, n);
    }
    n->_parent = this;
    ++_parent_changes;
    _child_added(n);
    if (_tree) {
        n->_propagate_enter(_tree);
        emit child_entered_tree(n);
        n->_propagate_ready();
    }
}

void Node::remove_child(Node* n) {
    auto it = std::find(_children.begin(), _children.end(), n);
    if (it == _children.end()) return;
    if (n->_tree) n->_propagate_exit();
    // The exit hooks and signals may have changed the child list, which would invalidate the first
    // iterator, so the position is looked up again.
    it = std::find(_children.begin(), _children.end(), n);
    if (it != _children.end()) _children.erase(it);
    n->_parent = nullptr;
    ++_parent_changes;
    _child_removed(n);
}

void Node::move_child(Node* n, int to) {
    auto it = std::find(_children.begin(), _children.end(), n);
    if (it == _children.end()) return;
    _children.erase(it);
    // Clamped after the erase, so `to` is the index in the final list: moving A to 2 in A, B, C
    // gives B, C, A. A negative index means the front here, while add_child takes it as the end.
    to = std::clamp(to, 0, child_count());
    _children.insert(_children.begin() + to, n);
    n->_moved_in_parent();
    emit child_order_changed();
}

void Node::reparent(Node* new_parent) {
    if (_parent) _parent->remove_child(this);
    if (new_parent) new_parent->add_child(this);
}

void Node::clear_children() {
    // remove_child edits _children, so the loop needs its own copy.
    auto copy = _children;
    for (Node* c : copy) {
        remove_child(c);
        c->queue_free();
    }
}

// Checks the direct children before descending, so a direct child wins over a deeper node of the
// same name under an earlier sibling.
Node* Node::find_child(const QString& name, bool recursive) const {
    for (Node* c : _children) {
        if (c->_name == name) return c;
    }
    if (recursive) {
        for (Node* c : _children) {
            if (Node* f = c->find_child(name, true)) return f;
        }
    }
    return nullptr;
}

// Empty parts are skipped, so "/a" equals "a" and an empty path gives this node. A step that finds
// nothing, or goes above the root, ends in null.
Node* Node::get_node(const QString& path) const {
    Node* cur = const_cast<Node*>(this);
    for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
        if (!cur) return nullptr;
        if (part == "..") {
            cur = cur->_parent;
        } else if (part != ".") {
            cur = cur->find_child(part, false);
        }
    }
    return cur;
}

bool Node::is_ancestor_of(const Node* n) const {
    for (const Node* p = n ? n->_parent : nullptr; p; p = p->_parent) {
        if (p == this) return true;
    }
    return false;
}

void Node::queue_free() {
    if (_queued_free) return;
    _queued_free = true;
    // A detached node has no tree of its own, so the main one takes it; with neither, Qt's event
    // loop does the deletion.
    if (SceneTree* t = _tree ? _tree : SceneTree::main()) {
        t->queue_delete(this);
    } else {
        deleteLater();
    }
}

bool Node::can_process() const {
    const Node* n = this;
    ProcessMode mode = ProcessMode::Inherit;
    // The nearest ancestor with an explicit mode decides, starting with the node itself. If the
    // whole chain inherits, the mode is Pausable. Outside a tree nothing counts as paused, so a
    // WhenPaused node does not run there.
    while (n && mode == ProcessMode::Inherit) {
        mode = n->_process_mode;
        n = n->_parent;
    }
    if (mode == ProcessMode::Inherit) mode = ProcessMode::Pausable;
    const bool paused = _tree && _tree->is_paused();
    switch (mode) {
        case ProcessMode::Always:
            return true;
        case ProcessMode::Disabled:
            return false;
        case ProcessMode::WhenPaused:
            return paused;
        default:
            return !paused;
    }
}

void Node::call_deferred(std::function<void()> fn) {
    // The weak pointer turns the call into a no-op once the node is gone. With no tree to queue
    // on, fn is dropped.
    QPointer<Node> self(this);
    auto guarded = [self, fn = std::move(fn)]() {
        if (self) fn();
    };
    if (SceneTree* t = _tree ? _tree : SceneTree::main()) t->call_deferred(std::move(guarded));
}

void Node::call_after_layout(std::function<void()> fn) {
    QPointer<Node> self(this);
    auto guarded = [self, fn = std::move(fn)]() {
        if (self) fn();
    };
    if (SceneTree* t = _tree ? _tree : SceneTree::main()) t->call_after_layout(std::move(guarded));
}

Tween* Node::create_tween() {
    auto* tw = new Tween(this);
    if (SceneTree* t = _tree ? _tree : SceneTree::main()) t->_add_tween(tw);
    return tw;
}

void Node::_propagate_enter(SceneTree* tree) {
    // Set before the hook and signals, so they can already use tree().
    _tree = tree;
    _enter_tree();
    emit tree_entered();
    emit tree->node_added(this);
    // A child added by the notifications above entered through add_child already.
    auto copy = _children;
    for (Node* c : copy) {
        if (c->_parent == this && c->_tree != tree) c->_propagate_enter(tree);
    }
}

void Node::_propagate_ready() {
    auto copy = _children;
    for (Node* c : copy) {
        if (c->_parent == this && c->_tree) c->_propagate_ready();
    }
    if (!_ready_done && _tree) {
        // Set before _ready() so that a nested pass cannot run it twice. Leaving the tree does not
        // clear it, so a node added again enters but is not made ready again.
        _ready_done = true;
        _ready();
        emit ready();
    }
}

void Node::_propagate_exit() {
    // Children leave first, last one first.
    auto copy = _children;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if ((*it)->_parent == this && (*it)->_tree) (*it)->_propagate_exit();
    }
    emit tree_exiting();
    _exit_tree();
    // Has to happen while _tree is still set; _left_step lets the destructor find that tree later.
    // _tree is cleared after tree_exiting and _exit_tree, so those still see the tree, while
    // tree_exited does not.
    if (_tree && _tree->_stepping > 0) {
        _tree->_left.insert(this);
        _left_step = _tree;
    }
    _tree = nullptr;
    emit tree_exited();
}

}  // namespace tavu
