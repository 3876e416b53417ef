#pragma once

#include <cstdint>

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace tavu {

class SceneTree;
class InputEvent;
class Tween;

// A weak handle to a node that lives under another parent.
template <class T>
using Ref = QPointer<T>;

enum class ProcessMode { Inherit, Pausable, WhenPaused, Always, Disabled };

// The base of everything in a scene: a name, ordered children, tree notifications and the
// per-frame step. Children are owned by their parent; freeing is deferred to the end of the frame.
class Node : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE set_name)

  public:
    explicit Node(const QString& name = {});
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const QString& name() const { return _name; }
    void set_name(const QString& n) { _name = n; }
    // Counts every change of any node's parent, for those who cache what they found by
    // walking up the tree.
    static std::uint64_t parent_changes() { return _parent_changes; }

    Node* parent() const { return _parent; }
    // Layout and theme walks ask this of every node they pass; a flag beats a cast.
    bool _is_control() const { return _control; }
    const std::vector<Node*>& children() const { return _children; }
    int child_count() const { return static_cast<int>(_children.size()); }
    Node* child(int i) const { return _children.at(static_cast<size_t>(i)); }
    int index() const;

    // Adds at the end, or at `at` when it is within the list. Emits enter/ready when in the tree.
    void add_child(Node* n, int at = -1);
    // Detaches without freeing; the caller owns the node afterwards.
    void remove_child(Node* n);
    void move_child(Node* n, int to);
    void reparent(Node* new_parent);
    // Detaches and frees every child at the end of the frame.
    void clear_children();

    Node* find_child(const QString& name, bool recursive = true) const;
    template <class T>
    T* find_child_of(const QString& name, bool recursive = true) const {
        return qobject_cast<T*>(find_child(name, recursive));
    }
    // Slash-separated names relative to this node; ".." goes up.
    Node* get_node(const QString& path) const;
    bool is_ancestor_of(const Node* n) const;

    bool is_inside_tree() const { return _tree != nullptr; }
    SceneTree* tree() const { return _tree; }
    bool is_ready() const { return _ready_done; }

    void queue_free();
    bool is_queued_for_deletion() const { return _queued_free; }

    ProcessMode process_mode() const { return _process_mode; }
    void set_process_mode(ProcessMode m) { _process_mode = m; }
    // Whether the node runs now, given the tree's pause state and the inherited mode.
    bool can_process() const;

    void set_process(bool on) { _process_on = on; }
    bool is_processing() const { return _process_on; }
    void set_process_input(bool on) { _input_on = on; }
    void set_process_unhandled_input(bool on) { _unhandled_on = on; }
    bool is_processing_input() const { return _input_on; }
    bool is_processing_unhandled_input() const { return _unhandled_on; }

    // Runs fn after the current frame's step, before drawing.
    void call_deferred(std::function<void()> fn);
    // Runs fn once the frame's layout is done, for placing or scrolling by final sizes; not
    // when the node is freed first.
    void call_after_layout(std::function<void()> fn);
    // A tween bound to this node: it stops with the node's processing and dies with the node.
    Tween* create_tween();

    virtual void _enter_tree() {}
    virtual void _exit_tree() {}
    virtual void _ready() {}
    virtual void _process(double /*delta*/) {}
    virtual void _input(InputEvent& /*event*/) {}
    virtual void _unhandled_input(InputEvent& /*event*/) {}

  signals:
    void tree_entered();
    void tree_exiting();
    void tree_exited();
    void ready();
    void child_entered_tree(tavu::Node* child);
    void child_order_changed();

  protected:
    // Hooks for subclasses that keep derived state about their children (containers, canvas).
    virtual void _child_added(Node* /*child*/) {}
    virtual void _child_removed(Node* /*child*/) {}
    virtual void _moved_in_parent() {}
    bool _control = false;

  private:
    static inline std::uint64_t _parent_changes = 0;
    friend class SceneTree;
    void _propagate_enter(SceneTree* tree);
    void _propagate_ready();
    void _propagate_exit();

    QString _name;
    Node* _parent = nullptr;
    std::vector<Node*> _children;
    SceneTree* _tree = nullptr;
    SceneTree* _left_step = nullptr;  // the tree it left during that tree's step
    ProcessMode _process_mode = ProcessMode::Inherit;
    bool _process_on = false;
    bool _input_on = false;
    bool _unhandled_on = false;
    bool _ready_done = false;
    bool _queued_free = false;
};

}  // namespace tavu
