#pragma once

#include <QByteArray>

namespace test_support {

// JSON text that nests depth levels around a 0, each level an array or an object as kinds gives them in
// turn: "a" arrays alone ([[[0]]]), "o" objects alone ({"k": {"k": 0}}), "ao" alternating.
QByteArray nested_json(const char* kinds, int depth);

} // namespace test_support
