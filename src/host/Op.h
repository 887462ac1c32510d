#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/Hash.h"
#include "host/Knob.h"
#include "host/MetaData.h"

namespace DD::Image {

class Iop;
class Op;

// The host's handle of the node an operator belongs to.
class Node {
 public:
  explicit Node(std::string name = {}) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The context the user interface views the result in; only its proxy scale
// matters to operators here.
class OutputContext {
 public:
  double scale_x() const { return scaleX_; }
  double scale_y() const { return scaleY_; }
  void setScale(double sx, double sy) {
    scaleX_ = sx;
    scaleY_ = sy;
  }
  // The first value of the context is its horizontal scale.
  double operator[](int i) const { return i == 0 ? scaleX_ : scaleY_; }

 private:
  double scaleX_ = 1.0, scaleY_ = 1.0;
};

// An operator of the processing tree: inputs, knobs, lifecycle and messages.
class Op {
 public:
  // The registration record of an operator class.
  struct Description {
    using Constructor = Op* (*)(Node*);
    Description(const char* name, Constructor constructor, const char* build = "")
        : name(name), constructor(constructor), build(build) {}

    // Hands the record to a registry function (`Op::Description::add`).
    void ctor2(void (*registrar)(Description*)) { registrar(this); }

    static void add(Description* d);
    static const Description* find(const std::string& name);

    const char* name;
    Constructor constructor;
    const char* build;
  };

  explicit Op(Node* node);
  virtual ~Op();
  Op(const Op&) = delete;
  Op& operator=(const Op&) = delete;

  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* p) { ::operator delete(p); }

  Node* node() const { return node_; }
  virtual const char* Class() const = 0;
  virtual const char* node_help() const { return ""; }

  // Inputs.
  int inputs() const { return static_cast<int>(inputs_.size()); }
  void inputs(int n) { inputs_.resize(n, nullptr); }
  // The operator connected to input i, null when none.
  Op* node_input(int i, int = 0) const { return i >= 0 && i < inputs() ? inputs_[i] : nullptr; }
  // The image operator on input i; the default input when nothing is connected
  // (black for image inputs), null when there is none.
  Iop* input(int i) const;
  Iop& input0() const { return *input(0); }
  // Whether op may be connected to input i.
  virtual bool test_input(int i, Op* op) const;
  // Connects op (null disconnects). Marks the operator invalid.
  virtual void set_input(int i, Op* op, int input = 0, int offset = 0);
  virtual Op* default_input(int i) const;
  virtual const char* input_label(int i, char* buffer) const;
  // Tries set_input after test_input; false when the input refuses op.
  bool connect(int i, Op* op);

  // Knobs. The panel is built from knobs() on first use.
  virtual void knobs(Knob_Closure& f);
  virtual int knob_changed(Knob* k);
  Knob* knob(const char* name);
  std::deque<Knob>& knobList();
  // Sets a knob from script text, runs knob_changed and invalidates the
  // operator. False with a message naming the knob when it fails.
  bool setKnob(const std::string& name, const std::string& value, std::string* message);

  // Lifecycle: validate -> request -> open -> rows. validate and open act once
  // until the operator is invalidated (a knob or input changed).
  void validate(bool for_real = true);
  virtual void invalidate();
  bool valid() const { return valid_; }
  bool realValid() const { return realValid_; }
  void open();
  bool opened() const { return opened_.load(std::memory_order_acquire); }
  // Frees what the last render kept (row caches) through the whole tree.
  virtual void close();

  virtual void append(Hash& hash);

  virtual const MetaData::Bundle& _fetchMetaData(const char* key);
  const MetaData::Bundle& fetchMetaData(const char* key) { return _fetchMetaData(key); }

  const OutputContext& uiContext() const { return uiContext_; }
  void setUiContext(const OutputContext& c) { uiContext_ = c; }

  // Messages. An error leaves the operator rendering nothing.
  void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool hasError() const { return !errorMessage_.empty(); }
  const std::string& errorMessage() const { return errorMessage_; }
  std::vector<std::string> warnings() const;
  // First error in this operator or anything upstream of it.
  const Op* firstError() const;

  // Whether the render of this operator was aborted, by abort() on it, or
  // every render of the process interrupted. Renders at once in one process
  // abort apart.
  bool aborted() const {
    return aborted_.load(std::memory_order_relaxed) || interrupted_.load(std::memory_order_relaxed);
  }
  void abort(bool on = true) { aborted_.store(on, std::memory_order_relaxed); }
  // From a signal handler too: a lock-free store.
  static void interruptRenders() { interrupted_.store(true, std::memory_order_relaxed); }
  static bool interrupted() { return interrupted_.load(std::memory_order_relaxed); }

 protected:
  virtual void _validate(bool for_real);
  virtual void _open() {}

 private:
  bool upstreamValid() const;
  Node* node_;
  std::vector<Op*> inputs_;
  std::deque<Knob> knobs_;
  bool knobsMade_ = false;
  bool valid_ = false;
  bool realValid_ = false;
  std::atomic<bool> opened_{false};
  std::mutex openMutex_;
  OutputContext uiContext_;
  std::string errorMessage_;
  mutable std::mutex warningMutex_;
  std::vector<std::string> warnings_;
  MetaData::Bundle emptyMetadata_;
  std::atomic<bool> aborted_{false};
  static std::atomic<bool> interrupted_;
};

}  // namespace DD::Image
