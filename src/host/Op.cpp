/*
 * Runs the life of an operator: registration by name, connecting inputs, building and setting
 * knobs, validating, opening and closing. Changing an input or a knob invalidates only that
 * operator; those downstream notice because validate() also checks the state of everything above
 * them. open() validates if needed and then runs _open() under a lock, so threads fetching rows
 * can call it freely.
 */
#include "host/Op.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "host/Iop.h"

namespace DD::Image {

std::atomic<bool> Op::interrupted_{false};

namespace {

std::map<std::string, const Op::Description*>& descriptions() {
  // A local static is built on first use, so records can register during static initialization in
  // whatever order. The map keeps pointers, so each record must outlive its use.
  static std::map<std::string, const Op::Description*> registry;
  return registry;
}

std::string formatMessage(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up an argument list, so it works on a copy and args remains for the real write.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string s(n > 0 ? n : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, args);
  return s;
}

}  // namespace

// A later record with the same name replaces the earlier one.
void Op::Description::add(Description* d) { descriptions()[d->name] = d; }

const Op::Description* Op::Description::find(const std::string& name) {
  auto it = descriptions().find(name);
  return it == descriptions().end() ? nullptr : it->second;
}

Op::Op(Node* node) : node_(node) {}

Op::~Op() = default;

Iop* Op::input(int i) const {
  Op* op = node_input(i);
  if (!op) op = default_input(i);
  // A connected operator that is not an image gives null here, not the default input.
  return dynamic_cast<Iop*>(op);
}

bool Op::test_input(int, Op* op) const { return dynamic_cast<Iop*>(op) != nullptr; }

void Op::set_input(int i, Op* op, int, int) {
  if (i < 0) return;
  // Grows the list to reach i: index 2 on a single input makes three. Acceptance is tested in
  // connect(), not here.
  if (i >= inputs()) inputs(i + 1);
  inputs_[i] = op;
  invalidate();
}

Op* Op::default_input(int i) const {
  // Every operator shares one black image for its empty first input.
  static BlackIop black;
  return i == 0 ? &black : nullptr;
}

const char* Op::input_label(int, char*) const { return ""; }

bool Op::connect(int i, Op* op) {
  if (i < 0 || i >= inputs()) return false;
  if (op && !test_input(i, op)) return false;
  set_input(i, op, 0, 0);
  return true;
}

void Op::knobs(Knob_Closure&) {}

int Op::knob_changed(Knob*) { return 0; }

std::deque<Knob>& Op::knobList() {
  if (!knobsMade_) {
    // Set before knobs() runs, so a lookup made from inside it sees the list so far instead of
    // building it again.
    knobsMade_ = true;
    Knob_Closure f(knobs_);
    knobs(f);
  }
  return knobs_;
}

Knob* Op::knob(const char* name) {
  for (Knob& k : knobList())
    if (k.name() == name && k.type() != TAB_KNOB && k.type() != TEXT_KNOB) return &k;
  return nullptr;
}

bool Op::setKnob(const std::string& name, const std::string& value, std::string* message) {
  Knob* k = knob(name.c_str());
  if (!k) {
    if (message) *message = std::string("unknown knob '") + name + "' on " + Class();
    return false;
  }
  if (!k->from_script(value, message)) return false;
  // Runs before invalidate(), with the new value already in the field.
  knob_changed(k);
  invalidate();
  return true;
}

bool Op::upstreamValid() const {
  for (Op* op : inputs_)
    if (op && (!op->valid_ || !op->upstreamValid())) return false;
  return true;
}

void Op::validate(bool for_real) {
  // A quick validation does not satisfy a request for a real one.
  if (valid_ && (realValid_ || !for_real) && upstreamValid()) return;
  opened_.store(false, std::memory_order_release);
  errorMessage_.clear();
  {
    std::lock_guard<std::mutex> lock(warningMutex_);
    warnings_.clear();
  }
  _validate(for_real);
  valid_ = true;
  realValid_ = for_real;
}

void Op::_validate(bool for_real) {
  for (Op* op : inputs_)
    if (op) op->validate(for_real);
}

void Op::invalidate() {
  valid_ = false;
  realValid_ = false;
  opened_.store(false, std::memory_order_release);
}

void Op::open() {
  if (opened()) return;
  std::lock_guard<std::mutex> lock(openMutex_);
  // Another thread may have opened it during the wait. The mutex is not recursive, so _open() must
  // not call open() on its own operator.
  if (opened()) return;
  if (!valid_) validate(true);
  _open();
  opened_.store(true, std::memory_order_release);
}

void Op::close() {
  // An operator reached by several paths is closed once per path, so overrides must tolerate
  // repeats.
  for (Op* op : inputs_)
    if (op) op->close();
}

void Op::append(Hash&) {}

const MetaData::Bundle& Op::_fetchMetaData(const char*) { return emptyMetadata_; }

void Op::error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Only the latest error is kept, while warnings pile up until the next validation that does
  // work.
  errorMessage_ = formatMessage(format, args);
  va_end(args);
}

void Op::warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatMessage(format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(warningMutex_);
  warnings_.push_back(std::move(text));
}

std::vector<std::string> Op::warnings() const {
  std::lock_guard<std::mutex> lock(warningMutex_);
  // Returns a copy made under the lock, so the caller can read it while others add warnings.
  return warnings_;
}

// Its own error comes first, then each input's branch is searched in order, depth first.
const Op* Op::firstError() const {
  if (hasError()) return this;
  for (Op* op : inputs_)
    if (op)
      if (const Op* e = op->firstError()) return e;
  return nullptr;
}

}  // namespace DD::Image
