#pragma once
// The caller's `data`, checked and converted once per render into plain
// JSON-like Python objects (dict, list, str, int, float, bool, None) that
// every template render of the render then shares.
#include "binding.hpp"

namespace vellum::data {

// None → None, bool → bool, int → int (within the signed or unsigned 64-bit
// range), float → float (non-finite → None), str → str, list, tuple, set,
// frozenset and other sequences → list, dict and other mappings → dict with
// str keys, both in iteration order. bytes and bytearray fail with a plain
// Exception, other types with TypeError. Works with an explicit stack, so
// nesting depth never grows the C stack; a container that contains itself
// fails with ValueError. A fault's message begins with the path to the
// value, "data['items'][1]['price']: ".
binding::Result<py::Ref> to_json_like(PyObject* value);

}  // namespace vellum::data
