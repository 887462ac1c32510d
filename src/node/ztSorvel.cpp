// PLACEHOLDER until the node lands.
#include "node/ztSorvel.h"
using namespace DD::Image;
static Op* build(Node* node) { return new ztSorvel(node); }
const Op::Description ztSorvel::description("ztSorvel", build, "");
ztSorvel::ztSorvel(Node* node) : Iop(node) { inputs(5); }
ztSorvel::~ztSorvel() = default;
const MetaData::Bundle& ztSorvel::_fetchMetaData(const char*) { return settings.metadata; }
bool ztSorvel::test_input(int, Op*) const { return true; }
void ztSorvel::set_input(int i, Op* op, int a, int b) { Iop::set_input(i, op, a, b); }
void ztSorvel::append(Hash&) {}
Op* ztSorvel::default_input(int i) const { return Iop::default_input(i); }
const char* ztSorvel::node_help() const { return ""; }
const char* ztSorvel::input_label(int, char*) const { return ""; }
const char* ztSorvel::Class() const { return "ztSorvel"; }
ChannelSet& ztSorvel::in_channels(ChannelSet& s) const { return s; }
ChannelSet& ztSorvel::deep_in_channels(ChannelSet& s) const { return s; }
